/*
 * Turns the text of an HTTP date into a system clock time. Parse trims blanks and tabs, then
 * offers the text to three readers, one for each accepted form, and takes the first that fits.
 * Each reader walks its own Scanner through the whole pattern and hands the numbers to Make, which
 * checks the ranges and builds the time as UTC. A mismatch at any step, or text left over at the
 * end, gives none.
 */
#include "launcher/core/account/HttpDate.h"

#include <array>
#include <cstdint>

namespace velkorand::launcher::core::account {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};

// A cursor over the text. A chain of steps that fails midway leaves the cursor where it stopped,
// which is harmless because each reader gets a Scanner of its own by value.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool Literal(std::string_view literal) {
    // Near the end substr returns fewer characters, so a literal that doesn't fit simply fails to
    // match. The cursor moves only on a match, which lets OneOf try name after name from the same
    // place.
    if (text_.substr(pos_, literal.size()) != literal) return false;
    pos_ += literal.size();
    return true;
  }
  bool OneOf(const auto& names, int& index) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (Literal(names[i])) {
        // Counts from zero: "Mar" gives 2, which is why the readers pass month + 1 to Make.
        index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  // Exactly `count` digits (or 1 to `count` when `upTo`).
  bool Digits(int count, int& value, bool upTo = false) {
    value = 0;
    int read = 0;
    while (read < count && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      value = value * 10 + (text_[pos_++] - '0');
      ++read;
    }
    // With count 2, "7 " stops after one digit: enough with upTo, refused without it. Of "123"
    // only "12" is taken, and the "3" makes the next step fail.
    return upTo ? read > 0 : read == count;
  }
  bool Spaces() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    return pos_ > start;
  }
  bool AtEnd() const { return pos_ == text_.size(); }
  std::size_t Position() const { return pos_; }
  void Reset(std::size_t pos) { pos_ = pos; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool Time(Scanner& in, int& hour, int& minute, int& second) {
  return in.Digits(2, hour) && in.Literal(":") && in.Digits(2, minute) && in.Literal(":") && in.Digits(2, second);
}

std::optional<std::chrono::system_clock::time_point> Make(int year, int month, int day, int hour, int minute,
                                                          int second) {
  using namespace std::chrono;
  // 1678 to 2261 is what a nanosecond system clock can hold.
  if (year < 1678 || year > 2261 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // Catches days the month doesn't have, such as 0, 31 April, or 29 February outside a leap year.
  if (!date.ok()) return std::nullopt;
  // A leap second reads as the second after it, as most clocks show it.
  const auto when = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
  // Second 60 has already carried over by now: 31 December 23:59:60 has become 1 January 00:00:00
  // of the next year.
  return time_point_cast<system_clock::duration>(system_clock::time_point(when.time_since_epoch()));
}

// The weekday must be a known name, here and in the other two readers, but it isn't compared with
// the date.
std::optional<std::chrono::system_clock::time_point> Imf(Scanner in) {
  int dayName = 0, day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!(in.OneOf(kDays, dayName) && in.Literal(", ") && in.Digits(2, day) && in.Literal(" ") &&
        in.OneOf(kMonths, month) && in.Literal(" ") && in.Digits(4, year) && in.Literal(" ") &&
        Time(in, hour, minute, second) && in.Literal(" GMT") && in.AtEnd())) {
    return std::nullopt;
  }
  return Make(year, month + 1, day, hour, minute, second);
}

// Expects the full weekday name and a two-digit year, as in "Friday, 01-Mar-24 10:20:30 GMT",
// which gives 2024. Year 69 reads as 2069 and 70 as 1970.
std::optional<std::chrono::system_clock::time_point> Rfc850(Scanner in) {
  int dayName = 0, day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!(in.OneOf(kLongDays, dayName) && in.Literal(", ") && in.Digits(2, day) && in.Literal("-") &&
        in.OneOf(kMonths, month) && in.Literal("-") && in.Digits(2, year) && in.Literal(" ") &&
        Time(in, hour, minute, second) && in.Literal(" GMT") && in.AtEnd())) {
    return std::nullopt;
  }
  // Two-digit years: a date more than 50 years ahead means the century before; with no clock
  // here, the usual pivot of 70 says the same for every date this launcher can meet.
  return Make(year < 70 ? 2000 + year : 1900 + year, month + 1, day, hour, minute, second);
}

// The day may be padded with a blank, as in "Fri Mar  1 10:20:30 2024": Spaces takes both blanks
// and Digits accepts the single digit. The form names no zone, and the time is taken as UTC like
// the others.
std::optional<std::chrono::system_clock::time_point> Asctime(Scanner in) {
  int dayName = 0, day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!(in.OneOf(kDays, dayName) && in.Literal(" ") && in.OneOf(kMonths, month) && in.Spaces() &&
        in.Digits(2, day, true) && in.Literal(" ") && Time(in, hour, minute, second) && in.Literal(" ") &&
        in.Digits(4, year) && in.AtEnd())) {
    return std::nullopt;
  }
  return Make(year, month + 1, day, hour, minute, second);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> HttpDate::Parse(std::string_view text) {
  const std::string_view value = Trim(text);
  // The order decides nothing, since what follows the weekday's first three letters differs in
  // each form: a comma, the rest of the long name, or a space.
  if (auto date = Imf(Scanner(value))) return date;
  if (auto date = Rfc850(Scanner(value))) return date;
  return Asctime(Scanner(value));
}

}  // namespace velkorand::launcher::core::account
