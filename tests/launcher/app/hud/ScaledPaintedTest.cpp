// A painted item at a render scale of 1.5: its picture is made in device pixels, so a stroke
// stays as sharp as at scale 1.
#include <QtGlobal>
#include <gtest/gtest.h>

#include "tests/launcher/app/hud/PixelChecks.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

TEST(ScaledPaintedTest, StrokesArePaintedInDevicePixels) {
  // Read when the application starts, which the scene below does first.
  qputenv("QT_SCALE_FACTOR", "1.5");
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 100; height: 60
    Icon { width: 48; height: 48; path: Icons.Minimise; foreground: "white" }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join("\n").toStdString();
  ASSERT_DOUBLE_EQ(scene.Window().effectiveDevicePixelRatio(), 1.5);
  const QImage image = scene.Grab();
  // "M6 12h12" at scale 2 in the item, 3 on the device: from x 18 to 54 about y 36, 5.1 wide.
  for (int y = 34; y <= 37; ++y) EXPECT_TRUE(PixelNear(image, 36, y, QColor(255, 255, 255), 0)) << y;
  EXPECT_TRUE(PixelNear(image, 36, 31, QColor(0, 0, 0), 0));
  EXPECT_TRUE(PixelNear(image, 36, 41, QColor(0, 0, 0), 0));
  EXPECT_TRUE(PixelNear(image, 60, 36, QColor(0, 0, 0), 0));
}

}  // namespace
}  // namespace velkorand::launcher
