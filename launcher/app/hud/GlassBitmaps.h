#pragma once
// The embedded HUD theme's text and its colour tokens, read once for the pixel art and the
// pips, and the wrapping of pixel arrays into images. The token table is made on first use
// under a thread-safe one-time initialisation; images are made on the UI thread.
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/core/hud/HudTokens.h"

namespace velkorand::launcher {

class GlassBitmaps {
 public:
  // The text of the embedded Velkorand.HudTheme.tres, its byte-order mark honoured.
  static std::string ThemeText();
  // The theme's tokens, parsed on first use and kept for the process.
  static const core::hud::TokenTable& Tokens();

  // An image of RGBA bytes with straight alpha, copied row by row.
  static QImage Of(const std::vector<std::uint8_t>& pixels, int width, int height);
  // The same for premultiplied bytes (the tubes).
  static QImage OfPremultiplied(const std::vector<std::uint8_t>& pixels, int width, int height);
};

}  // namespace velkorand::launcher
