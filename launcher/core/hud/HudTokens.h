#pragma once
// Reads the colour tokens of the embedded HUD theme (a Godot text resource): every
// "Hud/colors/<name> = Color(r, g, b, a)" line becomes one HudColor. The launcher's palette,
// pixel art and nixie pips all draw from the table this makes. Pure functions over shared,
// immutable expressions: safe on any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include "launcher/core/hud/HudColor.h"

namespace velkorand::launcher::core::hud {

// Token name to colour; names compare byte for byte, so case matters.
using TokenTable = std::map<std::string, HudColor, std::less<>>;

// A colour line, or a number in it, that can't be read. The theme is part of the program, so
// this is a fault of the build and stops the launch.
class HudFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  static constexpr std::string_view TypeName() { return "HudFormatError"; }
};

// A token that the palette or the art needs and the theme lacks.
class MissingTokenError : public std::runtime_error {
 public:
  explicit MissingTokenError(std::string_view name);
  static constexpr std::string_view TypeName() { return "MissingTokenError"; }
};

class HudTokens {
 public:
  // Every colour token of the theme text; a name given twice keeps its later colour. Throws
  // HudFormatError at the first bad line.
  static TokenTable Parse(std::string_view text);

  // The colour of one token; throws MissingTokenError ("hud_theme.tres has no token <name>").
  static const HudColor& Token(const TokenTable& table, std::string_view name);

  // A channel of 0..1 as a byte: v × 255 rounded, halves away from zero (0.5 gives 128).
  static std::uint8_t ChannelByte(double value);
};

}  // namespace velkorand::launcher::core::hud
