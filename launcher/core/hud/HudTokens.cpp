#include "launcher/core/hud/HudTokens.h"

#include <re2/re2.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace velkorand::launcher::core::hud {
namespace {

// The theme is written by a C# toolchain's conventions: white space, word characters and digits
// are the Unicode classes, not RE2's ASCII \s, \w and \d. RE2 (Debian 12) spells named groups
// (?P<name>…).
#define HUD_SPACE R"([\t\n\v\f\r\x{85}\p{Z}])"
#define HUD_WORD R"([\p{L}\p{Mn}\p{Nd}\p{Pc}])"
#define HUD_NUMBER R"(([-\p{Nd}.eE]+))"

const RE2& Line() {
  static const RE2 line("(?m)^" HUD_SPACE "*Hud/colors/(?P<name>" HUD_WORD "+)" HUD_SPACE "*=" HUD_SPACE
                        "*(?P<value>.*?)" HUD_SPACE "*$");
  return line;
}

const RE2& Rgba() {
  static const RE2 rgba("Color\\(" HUD_SPACE "*" HUD_NUMBER HUD_SPACE "*," HUD_SPACE "*" HUD_NUMBER HUD_SPACE
                        "*," HUD_SPACE "*" HUD_NUMBER HUD_SPACE "*," HUD_SPACE "*" HUD_NUMBER HUD_SPACE "*\\)");
  return rgba;
}

#undef HUD_SPACE
#undef HUD_WORD
#undef HUD_NUMBER

// A floating-point number, culture-invariant: only a value that uses the whole text counts, so
// "0.5.5" and "1e" are refused rather than read as 0.5 and 1.
double Number(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    throw HudFormatError("The input string '" + std::string(text) + "' was not in a correct format.");
  }
  if (ec == std::errc::result_out_of_range) {
    // Too small to hold is zero; too large is infinite, as a double reader rounds them.
    const auto exponent = text.find_first_of("eE");
    const bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() && text[exponent + 1] == '-';
    const bool negative = !text.empty() && text.front() == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    if (negative) value = -value;
  }
  return value;
}

}  // namespace

MissingTokenError::MissingTokenError(std::string_view name)
    : std::runtime_error("hud_theme.tres has no token " + std::string(name)) {}

std::uint8_t HudTokens::ChannelByte(double value) {
  return static_cast<std::uint8_t>(std::round(value * 255.0));
}

TokenTable HudTokens::Parse(std::string_view text) {
  TokenTable table;
  const RE2& line = Line();
  const RE2& rgba = Rgba();
  const int nameGroup = line.NamedCapturingGroups().at("name");
  const int valueGroup = line.NamedCapturingGroups().at("value");
  std::array<re2::StringPiece, 3> groups;
  std::size_t start = 0;
  while (start <= text.size() &&
         line.Match(re2::StringPiece(text.data(), text.size()), start, text.size(), RE2::UNANCHORED, groups.data(),
                    static_cast<int>(groups.size()))) {
    const std::string name(groups[static_cast<std::size_t>(nameGroup)]);
    const std::string value(groups[static_cast<std::size_t>(valueGroup)]);
    const std::size_t matchEnd = static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
    // A match always holds "Hud/colors/", so it is never empty and the scan moves on.
    start = matchEnd;

    std::array<std::string, 4> channels;
    if (!RE2::FullMatch(value, rgba, &channels[0], &channels[1], &channels[2], &channels[3])) {
      throw HudFormatError("HUD token " + name + ": expected Color(r, g, b, a), got " + value);
    }
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < channels.size(); ++i) {
      const double channel = Number(channels[i]);
      if (!(channel >= 0.0 && channel <= 1.0)) {
        throw HudFormatError("HUD token " + name + ": channel " + channels[i] + " is outside 0..1");
      }
      bytes[i] = ChannelByte(channel);
    }
    table.insert_or_assign(name, HudColor{bytes[0], bytes[1], bytes[2], bytes[3]});
  }
  return table;
}

const HudColor& HudTokens::Token(const TokenTable& table, std::string_view name) {
  const auto found = table.find(name);
  if (found == table.end()) throw MissingTokenError(name);
  return found->second;
}

}  // namespace velkorand::launcher::core::hud
