// Stroke icons on a real window: where the drawing lands, how wide and how capped its strokes
// are, and the shared sets.
#include "launcher/app/hud/Icon.h"

#include <gtest/gtest.h>

#include "launcher/app/hud/AccountIcons.h"
#include "launcher/app/hud/Icons.h"
#include "launcher/app/hud/Theme.h"
#include "tests/launcher/app/hud/PixelChecks.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

// Joins the QML warnings for failure messages. The pixel tests assert that there are none before
// they grab the window, so a scene that loaded badly is reported as such and not as a wrong pixel.
std::string Warnings(const tests::QmlScene& scene) { return scene.Warnings().join("\n").toStdString(); }

// The icon is 40 by 20, so its drawing square has side 20 and lies at the left end. A drawing
// centred in the item would put the cross's middle at x 20 and light pixels past x 21.
TEST(IconTest, AWideIconDrawsInTheSquareOfItsShorterSide) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 60; height: 30
    Icon { width: 40; height: 20; path: Icons.Cross; foreground: "white" }
})",
                        QSize(60, 30));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  const QImage image = scene.Grab();
  int painted = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 60; ++x) {
      const bool lit = image.pixelColor(x, y).red() > 0;
      // The square ends at x 20; column 20 itself is left unchecked, as a smoothed edge may touch
      // it.
      if (x >= 21) {
        EXPECT_FALSE(lit) << x << ", " << y;
      }
      painted += lit ? 1 : 0;
    }
  }
  // Without this a blank window would pass all the unlit checks above.
  EXPECT_GT(painted, 20);
  // The cross's middle, (12, 12) in design units at scale 20/24.
  EXPECT_GT(image.pixelColor(10, 10).red(), 200);
}

TEST(IconTest, StrokesAreOnePointSevenUnitsWideWithRoundCaps) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 60; height: 60
    Icon { width: 48; height: 48; path: Icons.Minimise; foreground: "white" }
})",
                        QSize(60, 60));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  const QImage image = scene.Grab();
  // "M6 12h12" at scale 2: from x 12 to 36 at y 24, 3.4 wide; round caps reach 1.7 past each end.
  const QColor white(255, 255, 255);
  const QColor black(0, 0, 0);
  // The stroke covers y 22.3 to 25.7, so rows 23 and 24 are fully white while rows 21 and 26 stay
  // untouched.
  EXPECT_TRUE(PixelNear(image, 24, 23, white, 0));
  EXPECT_TRUE(PixelNear(image, 24, 24, white, 0));
  // 0.7 of 255 is about 178; the wide limits leave room for differences in smoothing.
  EXPECT_GT(image.pixelColor(24, 22).red(), 100);  // 0.7 of the pixel covered
  EXPECT_LT(image.pixelColor(24, 22).red(), 230);
  EXPECT_TRUE(PixelNear(image, 24, 21, black, 0));
  EXPECT_TRUE(PixelNear(image, 24, 26, black, 0));
  // The line itself stops at x 36, so a flat cap would leave this pixel black. The round one
  // reaches 37.7, which is why pixel 38 is black again.
  EXPECT_GT(image.pixelColor(36, 23).red(), 150);  // inside the cap past the end
  EXPECT_GT(image.pixelColor(11, 23).red(), 150);
  EXPECT_TRUE(PixelNear(image, 38, 23, black, 0));
}

TEST(IconTest, IconsAreTwentyTwoSquareAndDimUnlessTheViewSaysOtherwise) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    Icon { objectName: "plain"; path: Icons.Play }
    Icon { objectName: "filled"; x: 30; path: Icons.Play; filled: true; width: 34; height: 34; foreground: "white" }
    Icon { objectName: "none"; x: 70; path: Icons.Play; foreground: "transparent" }
})",
                        QSize(120, 40));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  // This icon sets nothing but its path, so its size and colour are the defaults.
  auto* plain = scene.Find<Icon>("plain");
  EXPECT_EQ(plain->size(), QSizeF(22, 22));
  EXPECT_EQ(plain->Foreground(), Theme::Instance().Dim());
  const QImage image = scene.Grab();
  // The filled triangle is solid inside: (10, 12) design units at 34/24.
  EXPECT_TRUE(PixelNear(image, 30 + 14, 17, QColor(255, 255, 255), 0));
  // A transparent foreground draws nothing.
  for (int x = 70; x < 92; ++x) {
    for (int y = 0; y < 22; ++y) EXPECT_TRUE(PixelNear(image, x, y, QColor(0, 0, 0), 0));
  }
}

TEST(IconTest, TheSetsHoldTheirDrawingsOnceEach) {
  tests::QmlScene scene("import QtQuick\nItem {}");
  // The counts are literal: adding or removing an icon means changing them here.
  EXPECT_EQ(Icons::Instance().All().size(), 19u);
  EXPECT_EQ(AccountIcons::Instance().All().size(), 14u);
  EXPECT_EQ(Icons::Play(), Icons::Play());
  EXPECT_EQ(Icons::Play()->Name(), "Play");
  EXPECT_EQ(Icons::News()->Name(), "News");
  EXPECT_EQ(AccountIcons::Person()->Name(), "Person");
  EXPECT_EQ(AccountIcons::Warning()->Name(), "Warning");
  for (const IconGeometry* icon : Icons::Instance().All()) {
    // The bounds are those of the bare path in the 24-unit design square; the stroke's width is
    // not part of them.
    const QRectF bounds = icon->Path().boundingRect();
    EXPECT_TRUE(bounds.left() >= 0 && bounds.top() >= 0 && bounds.right() <= 24 && bounds.bottom() <= 24)
        << icon->Name().toStdString() << " " << bounds.x() << "," << bounds.y() << " " << bounds.width() << "x" << bounds.height();
  }
  // The same object reaches QML.
  tests::QmlScene read(R"(
import QtQuick
import Velkorand.Launcher
Item { property var first: Icons.Play; property var again: Icons.Play; property var person: AccountIcons.Person })");
  ASSERT_TRUE(read.Warnings().isEmpty()) << Warnings(read);
  // Pointers are compared, so a copy made for QML would fail even with the same drawing.
  EXPECT_EQ(read.Root()->property("first").value<QObject*>(), Icons::Play());
  EXPECT_EQ(read.Root()->property("again").value<QObject*>(), Icons::Play());
  EXPECT_EQ(read.Root()->property("person").value<QObject*>(), AccountIcons::Person());
}

}  // namespace
}  // namespace velkorand::launcher
