#pragma once
// The colours of the nixie tubes, taken once from the HUD tokens: each channel a byte over 255.
// An immutable value, safe on any thread.
#include "launcher/core/hud/HudColor.h"
#include "launcher/core/hud/HudTokens.h"

namespace velkorand::launcher::core::hud {

struct TubeRgb {
  float R = 0;
  float G = 0;
  float B = 0;
  bool operator==(const TubeRgb&) const = default;
};

struct NixieColours {
  TubeRgb Done;      // railgun_pip
  TubeRgb Checked;   // lit
  TubeRgb Backing;   // pip_backing
  float BackingAlpha = 0;
  TubeRgb Threat;    // threat
  bool operator==(const NixieColours&) const = default;

  static NixieColours From(const TokenTable& tokens);
  static TubeRgb Rgb(HudColor colour);
};

}  // namespace velkorand::launcher::core::hud
