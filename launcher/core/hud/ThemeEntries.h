#pragma once
// Which HUD token, at which opacity, each named brush of the application gets: the 27 entries
// of the palette that the views use by name, and the 103 colours of the standard controls
// (scroll bars, text boxes, check boxes, combo boxes and their items). Writing looks the tokens
// up in a fixed order first, so a theme lacking one fails naming the same token every time.
// Pure functions over constant tables, safe on any thread.
#include <functional>
#include <string_view>
#include <vector>

#include "launcher/core/hud/HudColor.h"
#include "launcher/core/hud/HudTokens.h"

namespace velkorand::launcher::core::hud {

struct ThemeEntry {
  std::string_view Key;
  std::string_view Token;
  double Opacity = 1;   // the brush's own, drawn as alpha × opacity
  bool Opaque = false;  // the token's colour with its alpha forced to 255
  bool Glow = false;    // a drop-shadow effect rather than a brush
};

// One written entry: its key, the colour it takes and its opacity.
struct ThemeBrush {
  std::string_view Key;
  HudColor Colour;
  double Opacity = 1;
  bool Glow = false;
  bool operator==(const ThemeBrush&) const = default;
};

// One write step: the tokens it looks up before it writes anything, then its entries in order.
struct ThemeGroup {
  std::string_view Name;
  std::vector<std::string_view> LookedUpFirst;
  std::vector<ThemeEntry> Entries;
};

class ThemeEntries {
 public:
  // The glow behind the wordmark: colour railgun_pip, blur radius 16, no offset, opacity 0.9.
  static constexpr double GlowBlurRadius = 16;
  static constexpr double GlowOpacity = 0.9;

  static const ThemeGroup& Palette();
  // Scroll bars, text controls, check boxes, combo box, combo-box items, in that order.
  static const std::vector<ThemeGroup>& ControlColours();

  // Writes every entry of the group through `write`, in order. Throws MissingTokenError at the
  // first token the table lacks; what was written before it stays written.
  static void Write(const ThemeGroup& group, const TokenTable& tokens,
                    const std::function<void(const ThemeBrush&)>& write);
};

}  // namespace velkorand::launcher::core::hud
