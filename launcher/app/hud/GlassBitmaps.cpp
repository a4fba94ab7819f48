/*
 * Decodes the embedded theme resource to text, parses that once into the token table, and turns
 * raw four-byte pixels into images that own their memory. Both image makers go through Copy and
 * differ only in whether alpha counts as already multiplied in.
 */
#include "launcher/app/hud/GlassBitmaps.h"

#include <cstring>
#include <stdexcept>

#include "launcher/core/base/Resources.h"
#include "launcher/core/hud/ThemeText.h"

VELKORAND_RESOURCE(Velkorand_HudTheme_tres)

namespace velkorand::launcher {
namespace {

QImage Copy(const std::vector<std::uint8_t>& pixels, int width, int height, QImage::Format format) {
  // An empty size gives a null image before the array is looked at, so its length doesn't matter
  // then.
  if (width <= 0 || height <= 0) return {};
  // Widened before multiplying, so large sizes can't overflow int; 18 × 39 needs 2808 bytes.
  if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    throw std::invalid_argument("pixel array does not match the image size");
  }
  QImage image(width, height, format);
  const auto row = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y) std::memcpy(image.scanLine(y), pixels.data() + row * static_cast<std::size_t>(y), row);
  image.setDotsPerMeterX(3780);  // 96 dots per inch
  image.setDotsPerMeterY(3780);
  return image;
}

}  // namespace

std::string GlassBitmaps::ThemeText() {
  const auto bytes = resources::Velkorand_HudTheme_tres();
  if (bytes.empty()) throw std::logic_error("hud_theme.tres isn't embedded in the launcher");
  return core::hud::ThemeText::Decode(bytes);
}

const core::hud::TokenTable& GlassBitmaps::Tokens() {
  // If reading or parsing throws, the table stays unmade and the next call tries again.
  static const core::hud::TokenTable tokens = core::hud::HudTokens::Parse(ThemeText());
  return tokens;
}

QImage GlassBitmaps::Of(const std::vector<std::uint8_t>& pixels, int width, int height) {
  return Copy(pixels, width, height, QImage::Format_RGBA8888);
}

QImage GlassBitmaps::OfPremultiplied(const std::vector<std::uint8_t>& pixels, int width, int height) {
  return Copy(pixels, width, height, QImage::Format_RGBA8888_Premultiplied);
}

}  // namespace velkorand::launcher
