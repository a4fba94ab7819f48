#pragma once
// Small helpers for the pixel tests: a colour laid over another as a renderer blends it, and a
// comparison that allows the rounding of one blending step per layer.
#include <QColor>
#include <QImage>

#include <cstdlib>
#include <string>

namespace velkorand::launcher {

inline QColor OverColour(const QColor& top, const QColor& under) {
  const double a = top.alphaF();
  return QColor::fromRgbF(static_cast<float>(top.redF() * a + under.redF() * (1 - a)),
                          static_cast<float>(top.greenF() * a + under.greenF() * (1 - a)),
                          static_cast<float>(top.blueF() * a + under.blueF() * (1 - a)));
}

inline ::testing::AssertionResult PixelNear(const QImage& image, int x, int y, const QColor& expected, int tolerance = 2) {
  const QColor actual = image.pixelColor(x, y);
  if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance &&
      std::abs(actual.blue() - expected.blue()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.name().toStdString()
                                       << ", expected " << expected.name().toStdString();
}

}  // namespace velkorand::launcher
