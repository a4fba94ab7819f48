/*
 * Turns three environment variables into start-up choices for the window. Each reader fetches its
 * value through the caller's environment function, and a missing function counts as an unset
 * variable. Page and size texts then go to parsers that touch no environment, where text that does
 * not parse gives the Play page or no size.
 */
#include "launcher/app/compose/DevSwitches.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "launcher/core/base/Ascii.h"

namespace velkorand::launcher {

namespace {

// ParsePage casts the index to Page, so this order has to match that enum's numbering: "devices"
// is found at index 2 and becomes the page numbered 2.
constexpr std::array<std::string_view, 5> kPageNames = {"Play", "Logs", "Devices", "Legal", "Setup"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

DevSwitches::Environment DevSwitches::DefaultEnvironment() { return &core::files::LauncherPaths::ProcessEnvironment; }

std::optional<FakeStatusKind> DevSwitches::FakeStatus(const Environment& environment) {
  const std::optional<std::string> value = environment ? environment(FakeStatusVariable) : std::nullopt;
  // An unset value equals neither word, and the text is neither trimmed nor folded, so "Up" falls
  // through to none.
  if (value == "up") return FakeStatusKind::Up;
  if (value == "unreachable") return FakeStatusKind::Unreachable;
  return std::nullopt;
}

Page DevSwitches::StartPage(const Environment& environment) {
  const std::optional<std::string> value = environment ? environment(PageVariable) : std::nullopt;
  return ParsePage(value ? std::optional<std::string_view>(*value) : std::nullopt);
}

std::optional<WindowSize> DevSwitches::Size(const Environment& environment) {
  const std::optional<std::string> value = environment ? environment(SizeVariable) : std::nullopt;
  return ParseSize(value ? std::optional<std::string_view>(*value) : std::nullopt);
}

Page DevSwitches::ParsePage(std::optional<std::string_view> value) {
  if (!value) return Page::Play;
  std::string_view text = Trim(*value);
  for (std::size_t i = 0; i < kPageNames.size(); ++i) {
    if (core::base::Ascii::EqualsIgnoringCase(text, kPageNames[i])) return static_cast<Page>(i);
  }
  // from_chars takes no leading plus, so "+2" loses it here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Text after the digits or a number beyond 32 bits gives Play, so "2x" does too.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return Page::Play;
  // The number is not held to the names above: 7 is passed on as Page 7.
  return static_cast<Page>(number);
}

std::optional<double> DevSwitches::ParseNumber(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Thousands separators may stand in the whole part only, each before a group of three digits.
  std::string plain;
  bool inWhole = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' || c == 'e' || c == 'E') inWhole = false;
    if (c == ',') {
      // "1,280" passes at i = 1 and becomes 1280, while "12,80" lacks a third digit and "1,2345"
      // has a fourth, so both are refused.
      const bool grouped = inWhole && i > 0 && IsDigit(text[i - 1]) && i + 3 < text.size() &&
                           IsDigit(text[i + 1]) && IsDigit(text[i + 2]) && IsDigit(text[i + 3]) &&
                           (i + 4 == text.size() || !IsDigit(text[i + 4]));
      if (!grouped) return std::nullopt;
      continue;
    }
    plain += c;
  }
  if (plain.empty()) return std::nullopt;
  double number = 0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), number);
  if (error != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
  return number;
}

std::optional<WindowSize> DevSwitches::ParseSize(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  const std::size_t x = value->find('x');
  // A second x refuses the whole text, as in "800x600x2".
  if (x == std::string_view::npos || value->find('x', x + 1) != std::string_view::npos) return std::nullopt;
  const std::optional<double> width = ParseNumber(value->substr(0, x));
  const std::optional<double> height = ParseNumber(value->substr(x + 1));
  if (!width || !height) return std::nullopt;
  // Infinity, NaN or a size below the window's minimum would leave the window unusable.
  if (!std::isfinite(*width) || !std::isfinite(*height)) return std::nullopt;
  // 360x640 itself is accepted, 359x640 is not.
  if (*width < MinWidth || *height < MinHeight) return std::nullopt;
  return WindowSize{*width, *height};
}

}  // namespace velkorand::launcher
