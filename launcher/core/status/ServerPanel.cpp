/*
 * Turns a reading into the card's finished texts. Apply replaces what the previous reading left,
 * except that the time of the last answer survives an unreachable reading, because the detail line
 * quotes it. News passes through CleanNews and the build number through BuildTime on the way.
 */
#include "launcher/core/status/ServerPanel.h"

#include <chrono>

#include <fmt/format.h>

#include "launcher/core/account/AccountText.h"

namespace velkorand::launcher::core::status {
namespace {

std::string RetrySentence() { return fmt::format("Retrying every {} s.", ServerPanel::kRefreshSeconds); }

// "HH:mm" of the moment as its own offset read it.
std::string HoursAndMinutes(const base::OffsetDateTime& at) {
  using namespace std::chrono;
  // Rounding down to whole days leaves the time of day, also before the epoch, where truncation
  // would give a negative rest.
  const auto local = floor<seconds>(at.Local());
  const hh_mm_ss time(local - floor<days>(local));
  return fmt::format("{:02}:{:02}", time.hours().count(), time.minutes().count());
}

}  // namespace

void ServerPanel::Apply(const StatusReading& reading) {
  const std::string retry = RetrySentence();
  hasReading_ = true;
  kind_ = reading.Kind;
  players_ = reading.Players ? fmt::format("{}", *reading.Players) : std::string();
  // A reading without history gets an empty list, not null, since History() dereferences the
  // pointer.
  history_ = reading.History ? reading.History->Players : std::make_shared<const PlayerSamples>();
  news_ = CleanNews(reading.News);
  minClientVersion_ = reading.MinClientVersion
                          ? "Needs game build " + BuildTime(*reading.MinClientVersion) + " or newer."
                          : std::string();
  // Down counts as an answer too, so its time is kept.
  if (reading.Kind != StatusKind::Unreachable) {
    lastAnswer_ = reading.At;
    detail_ = reading.Kind == StatusKind::Down
                  ? "The server answered, but couldn't read the game's state. " + retry
                  : std::string();
    return;
  }
  const std::string when = lastAnswer_ ? "Last answer " + HoursAndMinutes(*lastAnswer_) + "." : "No answer yet.";
  detail_ = (reading.Problem.empty() ? std::string() : reading.Problem + " ") + when + " " + retry;
}

std::string ServerPanel::CleanNews(const std::string& news) {
  std::string cleaned;
  cleaned.reserve(news.size());
  for (const char32_t scalar : account::AccountText::Scalars(news)) {
    // Works on decoded scalars: U+0080 to U+009F take two bytes in UTF-8, and a test by bytes
    // would hit parts of other characters.
    if (scalar != U'\n' && account::AccountText::IsControl(scalar)) continue;
    account::AccountText::Append(cleaned, scalar);
  }
  return cleaned;
}

std::string ServerPanel::BuildTime(std::uint64_t version) {
  using namespace std::chrono;
  const std::string digits = fmt::format("{}", version);
  // With exactly 14 digits each field has a fixed place and stoi can't fail: 20261116153012
  // becomes 2026-11-16 15:30:12 UTC.
  if (digits.size() != 14) return digits;
  const auto field = [&](std::size_t at, std::size_t length) { return std::stoi(digits.substr(at, length)); };
  const int yearValue = field(0, 4);
  const int monthValue = field(4, 2);
  const int dayValue = field(6, 2);
  const int hour = field(8, 2);
  const int minute = field(10, 2);
  const int second = field(12, 2);
  const year_month_day date{year(yearValue), month(static_cast<unsigned>(monthValue)),
                            day(static_cast<unsigned>(dayValue))};
  // The date's ok() knows month lengths and leap years, so 20260230120000 comes back as plain
  // digits.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return digits;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", yearValue, monthValue, dayValue, hour, minute, second);
}

}  // namespace velkorand::launcher::core::status
