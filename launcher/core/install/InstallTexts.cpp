/*
 * Formats numbers for the install panel without keeping any state between calls. Size picks a unit
 * and a count of decimals, then leaves the rounding to Fixed, which works on decimal digits rather
 * than on the binary value. PipFill and ByteText both ask CountedPair which two numbers of a
 * report to use, but they part ways when it has none: the pips fall back on done and total, the
 * text says so in words.
 */
#include "launcher/core/install/InstallTexts.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkorand::launcher::core::install {
namespace {

// A number with a fixed count of decimals, rounded as the panel has always shown it: from its 15
// significant digits, half away from zero.
std::string Fixed(double x, int decimals) {
  const bool negative = std::signbit(x) && x != 0.0;
  // Fifteen digits hide the binary error: 0.15 is stored slightly low but prints as
  // 1.50000000000000e-01, so one decimal gives 0.2, not 0.1.
  const std::string scientific = fmt::format("{:.14e}", std::fabs(x));
  std::string digits;
  for (const char c : scientific.substr(0, scientific.find('e'))) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = std::stoi(scientific.substr(scientific.find('e') + 1));
  // digits = d0 d1 … d14 and the value is d0.d1… × 10^exponent; keep the integer digits and the
  // wanted decimals.
  const int keep = exponent + 1 + decimals;
  // The value is under a tenth of the last place shown, such as 0.04 with no decimals, so it can't
  // round up.
  if (keep < 0) {
    digits = "0";
    exponent = -decimals;
  } else if (keep < static_cast<int>(digits.size())) {
    const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
    digits.resize(static_cast<std::size_t>(keep));
    if (up) {
      // The carry runs left through nines. 999.96 with one decimal keeps 9999, which becomes 0000,
      // then gains a leading 1 and a higher exponent: 1000.0.
      int i = keep - 1;
      while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
      if (i >= 0) {
        ++digits[static_cast<std::size_t>(i)];
      } else {
        digits.insert(digits.begin(), '1');
        ++exponent;
      }
    }
    if (digits.empty()) {
      digits = "0";
      exponent = -decimals;
    }
  }
  // The digits now start at 10^exponent; lay them out with `decimals` places.
  const int integerDigits = exponent + 1;
  std::string integer;
  std::string fraction;
  for (int position = 0; position < integerDigits; ++position) {
    integer.push_back(position < static_cast<int>(digits.size()) ? digits[static_cast<std::size_t>(position)] : '0');
  }
  if (integer.empty()) integer = "0";
  for (int place = 0; place < decimals; ++place) {
    // Below 0.1 the position starts negative and yields leading zeros: 0.04 with two decimals has
    // its 4 at position 0, reached at the second place.
    const int position = integerDigits + place;
    fraction.push_back(position >= 0 && position < static_cast<int>(digits.size())
                           ? digits[static_cast<std::size_t>(position)]
                           : '0');
  }
  // A negative value that rounds to zero loses its sign, so -0.04 with one decimal reads 0.0.
  const bool zero = integer.find_first_not_of('0') == std::string::npos &&
                    fraction.find_first_not_of('0') == std::string::npos;
  std::string text = (negative && !zero) ? "-" : "";
  text += integer;
  if (decimals > 0) text += "." + fraction;
  return text;
}

}  // namespace

std::string InstallTexts::Size(double bytes) {
  if (std::isnan(bytes)) return "NaN B";
  double x = bytes;
  // Negative sizes also end here and stay in bytes.
  if (x < 1000) return Fixed(x, 0) + " B";
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
  int divisions = 1;
  x /= 1000;
  while (x >= 1000 && divisions < 4) {
    x /= 1000;
    ++divisions;
  }
  double rounded = x;
  // This rounding only chooses the decimals: 99.96 counts as 100 and prints as 100, not 100.0.
  // From 1e16 up a double has no fraction to round.
  if (std::fabs(x) < 1e16) rounded = std::nearbyint(x * 10) / 10;
  return Fixed(x, rounded >= 100 ? 0 : 1) + " " + units[divisions - 1];
}

std::string InstallTexts::Duration(std::chrono::nanoseconds span) {
  // Floor, not truncation: 59.9 s gives 59, and half a second below zero gives -1.
  const std::int64_t s = std::chrono::floor<std::chrono::seconds>(span).count();
  if (s >= 3600) return fmt::format("{} h {} m {} s", s / 3600, s % 3600 / 60, s % 60);
  if (s < 60) return fmt::format("{} s", s);
  return fmt::format("{} m {} s", s / 60, s % 60);
}

std::string InstallTexts::Grouped(std::int64_t count) {
  const std::string plain = fmt::format("{}", count);
  const std::size_t start = count < 0 ? 1 : 0;
  std::string text = plain.substr(0, start);
  const std::size_t length = plain.size() - start;
  for (std::size_t i = 0; i < length; ++i) {
    // A comma goes where the digits left are a multiple of three: in 1234567 before the 2 (six
    // left) and the 5 (three left).
    if (i > 0 && (length - i) % 3 == 0) text.push_back(',');
    text.push_back(plain[start + i]);
  }
  return text;
}

std::string InstallTexts::Sentence(std::string_view text) {
  if (text.empty()) return {};
  utf8proc_int32_t first = 0;
  const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                       static_cast<utf8proc_ssize_t>(text.size()), &first);
  // Bytes that aren't valid UTF-8 keep their first character as it is.
  if (length <= 0) return std::string(text) + ".";
  utf8proc_uint8_t upper[4];
  const auto written = utf8proc_encode_char(utf8proc_toupper(first), upper);
  return std::string(reinterpret_cast<const char*>(upper), static_cast<std::size_t>(written)) +
         std::string(text.substr(static_cast<std::size_t>(length))) + ".";
}

std::optional<std::pair<std::int64_t, std::int64_t>> InstallTexts::CountedPair(const updates::InstallProgress& report) {
  if (report.ToFetch < 0) return std::pair{report.Done, report.Total};
  if (report.ToFetch == 0 && report.Fetched == 0) return std::nullopt;
  // The total never falls below what was fetched: 12 fetched of 10 gives (12, 12).
  return std::pair{report.Fetched, std::max(report.ToFetch, report.Fetched)};
}

std::array<float, InstallTexts::PipCount> InstallTexts::PipFill(const std::optional<updates::InstallProgress>& report) {
  std::array<float, PipCount> pips{};
  if (!report) return pips;
  const auto [done, total] = CountedPair(*report).value_or(std::pair{report->Done, report->Total});
  if (total <= 0) return pips;
  const double filled = static_cast<double>(done) / static_cast<double>(total) * static_cast<double>(PipCount);
  for (std::size_t i = 0; i < PipCount; ++i) {
    // Each pip takes its own share of the fill: 1 of 32 gives 1.5, so pip 0 is full, pip 1 half
    // and the rest empty.
    pips[i] = static_cast<float>(std::clamp(filled - static_cast<double>(i), 0.0, 1.0));
  }
  return pips;
}

std::string InstallTexts::ByteText(const updates::InstallProgress& report) {
  const auto pair = CountedPair(report);
  if (!pair) return "Nothing to download";
  std::string text = Size(static_cast<double>(pair->first)) + " of " + Size(static_cast<double>(pair->second));
  if (report.Phase == updates::InstallPhase::Verifying) text += " checked";
  return text;
}

}  // namespace velkorand::launcher::core::install
