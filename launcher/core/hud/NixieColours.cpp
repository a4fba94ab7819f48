/*
 * Looks up the four tube colours in the token table and scales their bytes to 0..1 floats, so 255
 * becomes 1.
 */
#include "launcher/core/hud/NixieColours.h"

namespace velkorand::launcher::core::hud {

TubeRgb NixieColours::Rgb(HudColor colour) {
  return {colour.R / 255.0f, colour.G / 255.0f, colour.B / 255.0f};
}

NixieColours NixieColours::From(const TokenTable& tokens) {
  // Kept whole because Rgb drops the alpha, which this colour alone passes on.
  const HudColor backing = HudTokens::Token(tokens, "pip_backing");
  NixieColours colours;
  colours.Done = Rgb(HudTokens::Token(tokens, "railgun_pip"));
  colours.Checked = Rgb(HudTokens::Token(tokens, "lit"));
  colours.Backing = Rgb(backing);
  colours.BackingAlpha = backing.A / 255.0f;
  colours.Threat = Rgb(HudTokens::Token(tokens, "threat"));
  return colours;
}

}  // namespace velkorand::launcher::core::hud
