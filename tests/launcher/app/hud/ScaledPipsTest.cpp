// The pips at a render scale of 1.5: each tube starts on a whole device pixel.
#include <QtGlobal>
#include <gtest/gtest.h>

#include "launcher/app/hud/NixiePips.h"
#include "tests/launcher/app/hud/PixelChecks.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

TEST(ScaledPipsTest, TubesStartOnWholeDevicePixels) {
  // Read when the application starts, which the scene below does first.
  qputenv("QT_SCALE_FACTOR", "1.5");
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 200; height: 60
    NixiePips { width: 120; height: 39; fills: [1] }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join("\n").toStdString();
  ASSERT_DOUBLE_EQ(scene.Window().effectiveDevicePixelRatio(), 1.5);
  const QImage image = scene.Grab();
  const QImage tube = NixiePips::Look(core::hud::TubeKind::Done, false, 1, 1.5);
  ASSERT_EQ(tube.size(), QSize(27, 59));
  const QImage plain = tube.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  for (const int start : {0, 32, 63, 94}) {
    for (const int x : {2, 13, 24}) {
      const QRgb p = plain.pixel(x, 30);
      EXPECT_TRUE(PixelNear(image, start + x, 30, QColor(qRed(p), qGreen(p), qBlue(p)), 1)) << start << "+" << x;
    }
    if (start > 0) {
      EXPECT_TRUE(PixelNear(image, start - 1, 30, QColor(0, 0, 0), 0)) << start;
    }
  }
}

}  // namespace
}  // namespace velkorand::launcher
