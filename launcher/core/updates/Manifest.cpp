/*
 * Hands payload bytes to ManifestReader for parsing, and holds the expiry arithmetic and the check
 * of a parsed manifest against the wanted channel and the current time. ParseExpires tests the
 * shape of the text, then the calendar values, and builds a time in 100 ns ticks, which CheckFor
 * compares with the clock and Sortable prints for the refusal. All of it works on its arguments
 * alone.
 */
#include "launcher/core/updates/Manifest.h"

#include <fmt/format.h>

#include "launcher/core/base/ShownText.h"
#include "launcher/core/updates/ManifestReader.h"
#include "launcher/core/updates/ManifestRefusedException.h"
#include "launcher/core/updates/ManifestRules.h"

namespace velkorand::launcher::core::updates {
namespace {

// Paths and names come from the manifest: shown escaped, so a NUL or a line break stays visible.
std::string Quoted(std::string_view text) { return base::ShownText::Quoted(text); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of the decimal digits text[from, from + count), or -1 when one is not a digit.
int Digits(std::string_view text, std::size_t from, std::size_t count) {
  // The caller must have made sure that the text reaches from + count. Since digits can't make a
  // negative value, -1 is free to mean failure.
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (!IsDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

Manifest Manifest::Parse(std::span<const std::uint8_t> payload) {
  return ManifestReader::Read(std::vector<std::uint8_t>(payload.begin(), payload.end()));
}

Manifest Manifest::Parse(std::vector<std::uint8_t>&& payload) { return ManifestReader::Read(std::move(payload)); }

bool Manifest::FractionOk(std::string_view between) {
  if (between.empty()) return true;
  // The sizes include the dot, so 2 to 10 characters are 1 to 9 digits.
  if (between.size() < 2 || between.size() > 10 || between.front() != '.') return false;
  for (const char c : between.substr(1)) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

Manifest::Time Manifest::ParseExpires(std::string_view text) {
  const auto refuse = [&]() {
    return ManifestRules::Invalid("expires " + Quoted(text) + " isn't an RFC 3339 UTC time ending in Z");
  };
  // 19 fixed characters and the Z make 20, and what lies between them is the fraction:
  // "2026-03-01T12:00:00.5Z" has 22 characters, so substr(19, 2) gives ".5". The length test must
  // stay first, as the later indexing and substr rely on it.
  if (text.size() < 20 || text.back() != 'Z' || !FractionOk(text.substr(19, text.size() - 20))) throw refuse();
  // yyyy-MM-ddTHH:mm:ss, each field exactly as wide as its pattern.
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') throw refuse();
  const int year = Digits(text, 0, 4);
  const int month = Digits(text, 5, 2);
  const int day = Digits(text, 8, 2);
  const int hour = Digits(text, 11, 2);
  const int minute = Digits(text, 14, 2);
  const int second = Digits(text, 17, 2);
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  // The int values are tested as well as the date, because a -1 from Digits is changed by the
  // conversion to unsigned. date.ok() refuses days such as February 30 but would accept year 0.
  // Second 60 is refused, so a leap second can't be written.
  if (year < 1 || month < 1 || day < 1 || !date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59) {
    throw refuse();
  }
  // The fraction counts in 100 ns steps: seven digits, padded with zeros; later digits don't count.
  std::int64_t ticks = 0;
  // Skips the dot and leaves out the Z. ".5" gives 5000000 ticks, half a second; ".123456789"
  // gives 1234567.
  const std::string_view fraction = text.size() > 20 ? text.substr(20, text.size() - 21) : std::string_view();
  for (std::size_t i = 0; i < 7; ++i) ticks = ticks * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  return Time(duration_cast<Ticks>(sys_days(date).time_since_epoch()) + hours(hour) + minutes(minute) +
              seconds(second) + Ticks(ticks));
}

std::string Manifest::Sortable(Time time) {
  using namespace std::chrono;
  // Rounding down instead of toward zero keeps the time of day non-negative for times before 1970.
  // A fraction of a second is dropped from the text.
  const auto days = floor<std::chrono::days>(time);
  const year_month_day date{days};
  const hh_mm_ss clock{floor<seconds>(time - days)};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count());
}

void Manifest::CheckFor(const Manifest& manifest, const std::string& channel, std::chrono::system_clock::time_point now) {
  if (manifest.Channel != channel) {
    throw ManifestRefusedException(ManifestRefusal::WrongChannel,
                                   "asked for channel " + channel + ", got " + manifest.Channel);
  }
  // Compared in whole ticks first so that no far-off expiry has to fit in nanoseconds.
  const Time nowTicks = std::chrono::floor<Ticks>(now);
  // When both fall in the same tick, the part of `now` below 100 ns decides: 50 ns past the expiry
  // is expired, the exact instant is not. The cast back to the clock's own unit is applied to a
  // value made from `now`, not to the expiry.
  const bool later = nowTicks > manifest.Expires ||
                     (nowTicks == manifest.Expires && std::chrono::time_point_cast<std::chrono::system_clock::duration>(nowTicks) < now);
  if (later) {
    throw ManifestRefusedException(ManifestRefusal::Expired, "the manifest expired at " + Sortable(manifest.Expires));
  }
}

}  // namespace velkorand::launcher::core::updates
