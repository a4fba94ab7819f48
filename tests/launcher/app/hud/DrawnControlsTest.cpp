// The pips, the rail streak, the dot layer and the sparkline as drawn on a real window.
#include <gtest/gtest.h>

#include "launcher/app/hud/DotLayer.h"
#include "launcher/app/hud/NixiePips.h"
#include "launcher/app/hud/RailStreak.h"
#include "launcher/app/hud/SparklineView.h"
#include "launcher/app/hud/Theme.h"
#include "tests/launcher/app/hud/PixelChecks.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

using core::hud::TubeKind;

const QColor kBlack(0, 0, 0);

std::string Warnings(const tests::QmlScene& scene) { return scene.Warnings().join("\n").toStdString(); }

// A premultiplied tube pixel over black is its own colour.
QColor TubePixel(const QImage& tube, int x, int y) {
  const QImage plain = tube.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QRgb p = plain.pixel(x, y);
  return QColor(qRed(p), qGreen(p), qBlue(p));
}

TEST(DrawnControlsTest, PipsLightTheirTubesFromTheLeftOnTheirPitch) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 200; height: 60
    NixiePips { objectName: "pips"; width: 120; height: 39; fills: [0.5, 0.5] }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  auto* pips = scene.Find<NixiePips>("pips");
  EXPECT_DOUBLE_EQ(pips->implicitWidth(), 2 * 21 - 3);
  EXPECT_DOUBLE_EQ(pips->implicitHeight(), 39);
  const QImage image = scene.Grab();
  // Five tubes; the average 0.5 lights two and a half: Done, Done, Warm at 0.5, Dark, Dark.
  const QImage done = NixiePips::Look(TubeKind::Done, false, 1, 1);
  const QImage warm = NixiePips::Look(TubeKind::Warm, false, 0.5f, 1);
  const QImage dark = NixiePips::Look(TubeKind::Dark, false, 0, 1);
  ASSERT_EQ(done.size(), QSize(18, 39));
  const QImage* looks[] = {&done, &done, &warm, &dark, &dark};
  for (int i = 0; i < 5; ++i) {
    for (const QPoint p : {QPoint(9, 20), QPoint(4, 30), QPoint(9, 3)}) {
      EXPECT_TRUE(PixelNear(image, 21 * i + p.x(), p.y(), TubePixel(*looks[i], p.x(), p.y()), 1)) << "tube " << i;
    }
    EXPECT_TRUE(PixelNear(image, 21 * i + 19, 20, kBlack, 0)) << "gap after tube " << i;
  }
  // Every tube failed, whatever its level; no values, nothing at all.
  pips->SetFailed(true);
  const QImage failed = scene.Grab();
  const QImage hatched = NixiePips::Look(TubeKind::Failed, false, 0, 1);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(PixelNear(failed, 21 * i + 9, 20, TubePixel(hatched, 9, 20), 1)) << i;
  pips->SetFills({});
  const QImage empty = scene.Grab();
  EXPECT_DOUBLE_EQ(pips->implicitHeight(), 0);
  for (int x = 0; x < 120; x += 3) EXPECT_TRUE(PixelNear(empty, x, 20, kBlack, 0)) << x;
}

TEST(DrawnControlsTest, PipLooksAreCachedPerQuantisedLevelAndHandedOutAsCopies) {
  tests::QmlScene scene("import QtQuick\nItem {}");
  const QImage a = NixiePips::Look(TubeKind::Warm, true, 0.5f, 1);
  const QImage b = NixiePips::Look(TubeKind::Warm, true, 0.501f, 1);
  EXPECT_EQ(a, b);
  // Each caller gets pixels of its own, never the cache's: a render thread may hold them.
  EXPECT_NE(a.cacheKey(), b.cacheKey());
  EXPECT_NE(a.constBits(), b.constBits());
  EXPECT_NE(NixiePips::Look(TubeKind::Warm, true, 0.52f, 1), a);
  EXPECT_NE(NixiePips::Look(TubeKind::Warm, false, 0.5f, 1), a);
  EXPECT_EQ(NixiePips::Look(TubeKind::Done, false, 1, 2).size(), QSize(36, 78));
}

TEST(DrawnControlsTest, TheStreakIsBrightAtItsStartEitherWay) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 300; height: 300
    RailStreak { x: 0; y: 0; width: 18; height: 256 }
    RailStreak { x: 30; y: 0; width: 256; height: 18; orientation: RailStreak.Horizontal }
})",
                        QSize(300, 300));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  const QImage image = scene.Grab();
  const QColor lit(242, 248, 255);
  EXPECT_TRUE(PixelNear(image, 8, 0, lit, 3));
  EXPECT_TRUE(PixelNear(image, 8, 255, kBlack, 3));
  EXPECT_TRUE(PixelNear(image, 0, 0, OverColour(QColor(51, 128, 255, 7), kBlack), 3));
  EXPECT_TRUE(PixelNear(image, 30, 8, lit, 3));
  EXPECT_TRUE(PixelNear(image, 30 + 255, 8, kBlack, 3));
}

// A small layer off the grid's origin, and one larger than its block of dots each way: the grid
// runs on unbroken where the blocks meet, and the last blocks end with the layer.
TEST(DrawnControlsTest, TheDotLayerKeepsToTheWindowGrid) {
  static_assert(DotLayer::BlockSize < 300, "the second layer spans more than one block each way");
  struct Case {
    QSize window;
    QRect layer;
  };
  const Case cases[] = {{QSize(100, 100), QRect(1, 2, 40, 40)}, {QSize(600, 320), QRect(3, 1, 570, 300)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer.width());
    tests::QmlScene scene(QStringLiteral(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: %1; height: %2
    DotLayer { x: %3; y: %4; width: %5; height: %6 }
})")
                              .arg(c.window.width())
                              .arg(c.window.height())
                              .arg(c.layer.x())
                              .arg(c.layer.y())
                              .arg(c.layer.width())
                              .arg(c.layer.height()),
                          c.window);
    ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
    const QImage image = scene.Grab();
    const QColor dot = OverColour(QColor(255, 255, 255, 13), kBlack);
    for (int y = 0; y < c.window.height(); ++y) {
      for (int x = 0; x < c.window.width(); ++x) {
        const bool lit = c.layer.contains(x, y) && x % 4 == 0 && y % 4 == 0;
        ASSERT_TRUE(PixelNear(image, x, y, lit ? dot : kBlack, 0));
      }
    }
  }
}

TEST(DrawnControlsTest, TheSparklineFillsUnderItsLineAndDotsALoneSample) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 220; height: 60
    SparklineView { objectName: "line"; x: 0; y: 0; width: 100; height: 40; samples: [1500, 1600] }
    SparklineView { objectName: "gaps"; x: 110; y: 0; width: 100; height: 40; samples: [5, null, 7] }
    SparklineView { objectName: "none"; x: 0; y: 45; width: 100; height: 15; samples: [null, null] }
})",
                        QSize(220, 60));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  EXPECT_EQ(scene.Find<SparklineView>("gaps")->Samples()->size(), 3u);
  EXPECT_FALSE(scene.Find<SparklineView>("gaps")->Samples()->at(1).has_value());
  const QImage image = scene.Grab();
  const Theme& theme = Theme::Instance();
  // The line runs from y 36.67 at the left to 3.33 at the right; the area lies below it.
  EXPECT_TRUE(PixelNear(image, 50, 35, OverColour(theme.AccentArea(), kBlack), 1));
  EXPECT_TRUE(PixelNear(image, 50, 5, kBlack, 0));
  // On the line (partly covered by its antialiased edge), far brighter than the area.
  EXPECT_GT(image.pixelColor(50, 20).blue(), OverColour(theme.AccentArea(), kBlack).blue() + 100);
  // Two lone samples: dots at the ends, nothing between them. The reference 5 lies at the first.
  EXPECT_TRUE(PixelNear(image, 110 + 50, 20, kBlack, 0));
  EXPECT_TRUE(PixelNear(image, 110 + 0, 40 - 0.2 / 2.4 * 40, OverColour(theme.Accent(), kBlack), 60));
  // All samples missing: not even a reference line.
  for (int x = 0; x < 100; ++x) {
    for (int y = 45; y < 60; ++y) EXPECT_TRUE(PixelNear(image, x, y, kBlack, 0));
  }
}

}  // namespace
}  // namespace velkorand::launcher
