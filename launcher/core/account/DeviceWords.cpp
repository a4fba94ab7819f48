/*
 * Builds a device row's two texts from untrusted service data. Title cleans the platform word and
 * the name separately. LastUsed works in 128-bit seconds, choosing a relative phrase under a week
 * and a calendar date from then on.
 */
#include "launcher/core/account/DeviceWords.h"

#include <limits>
#include <vector>

#include <fmt/format.h>
#include <utf8proc.h>

#include "launcher/core/account/AccountText.h"
#include "launcher/core/base/Ascii.h"

namespace velkorand::launcher::core::account {
namespace {

// Wide enough for the difference or sum of any two int64 second counts.
__extension__ typedef __int128 Wide;

// The range of dates the row can name: 0001-01-01T00:00:00 to 9999-12-31T23:59:59.
constexpr Wide kFirstSecond = -62'135'596'800;
// Keeps dates within four-digit years and the day count within an int.
constexpr Wide kLastSecond = 253'402'300'799;

// Clamps to the int64 range, where a plain cast would wrap and could turn a huge age into a
// negative one.
constexpr std::int64_t Saturated(Wide value) {
  constexpr Wide low = std::numeric_limits<std::int64_t>::min();
  constexpr Wide high = std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(value < low ? low : value > high ? high : value);
}

// Division truncates toward zero, so a time before 1970 needs one day less: -1 gives 0 days with
// remainder -1, hence day -1, 31 Dec 1969.
std::chrono::year_month_day DateOf(Wide unixSeconds) {
  const Wide clamped = unixSeconds < kFirstSecond ? kFirstSecond : unixSeconds > kLastSecond ? kLastSecond : unixSeconds;
  Wide days = clamped / 86400;
  if (clamped % 86400 < 0) --days;
  return std::chrono::year_month_day(std::chrono::sys_days(std::chrono::days(static_cast<int>(days))));
}

std::string Count(std::int64_t n, std::string_view unit) {
  return fmt::format("Last used {} {}{} ago", n, unit, n == 1 ? "" : "s");
}

std::string PlatformName(std::string_view platform) {
  if (platform == "windows") return "Windows";
  if (platform == "linux") return "Linux";
  if (platform == "macos") return "macOS";
  std::string kept;
  // Lowering comes first so that capitals survive the filter: "FreeBSD 14" becomes "freebsd14".
  for (const char c : base::Ascii::Lower(platform)) {
    if (kept.size() == 16) break;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) kept += c;
  }
  return kept.empty() ? "Unknown" : kept;
}

bool IsFormat(char32_t scalar) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(scalar)) == UTF8PROC_CATEGORY_CF;
}

std::string DeviceName(std::string_view name) {
  std::vector<char32_t> kept;
  for (const char32_t scalar : AccountText::Scalars(name)) {
    if (!AccountText::IsControl(scalar) && !IsFormat(scalar)) kept.push_back(scalar);
  }
  // Trimming follows the filter, so blanks that stood behind a removed character go too.
  std::size_t begin = 0;
  std::size_t end = kept.size();
  while (begin < end && AccountText::IsWhiteSpace(kept[begin])) ++begin;
  while (end > begin && AccountText::IsWhiteSpace(kept[end - 1])) --end;
  std::string cleaned;
  for (std::size_t i = begin; i < end; ++i) AccountText::Append(cleaned, kept[i]);
  return cleaned.empty() ? "Unnamed device" : cleaned;
}

}  // namespace

std::string DeviceWords::Title(std::string_view platform, std::string_view deviceName) {
  return PlatformName(platform) + " \u00B7 " + DeviceName(deviceName);
}

std::string DeviceWords::LastUsed(std::int64_t lastUsedUnixSeconds, const base::OffsetDateTime& now) {
  const Wide nowSeconds = std::chrono::floor<std::chrono::seconds>(now.Utc.time_since_epoch()).count();
  // The last use is the service's number: any value, so the difference saturates.
  const std::int64_t elapsed = Saturated(nowSeconds - lastUsedUnixSeconds);
  // A last use in the future gives a negative number and lands here as well.
  if (elapsed < 60) return "Last used just now";
  // Divisions round down: 7199 seconds is 1 hour, and 604799, one second short of a week, is 6
  // days.
  if (elapsed < 3600) return Count(elapsed / 60, "minute");
  if (elapsed < 86400) return Count(elapsed / 3600, "hour");
  if (elapsed <= 604799) return Count(elapsed / 86400, "day");

  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const Wide offset = now.Offset.count();
  // The offset is added to both times before the split into dates, so day and year are those of
  // the user's calendar.
  const std::chrono::year_month_day used = DateOf(Wide(lastUsedUnixSeconds) + offset);
  const std::chrono::year_month_day today = DateOf(nowSeconds + offset);
  const std::string dayMonth =
      fmt::format("Last used {} {}", static_cast<unsigned>(used.day()), months[static_cast<unsigned>(used.month()) - 1]);
  // The year is left out by calendar year, not by age: on 5 Jan, a use on 20 Dec shows its year.
  if (used.year() == today.year()) return dayMonth;
  return fmt::format("{} {:04}", dayMonth, static_cast<int>(used.year()));
}

}  // namespace velkorand::launcher::core::account
