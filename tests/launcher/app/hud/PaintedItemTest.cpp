// The kit's painted items while a page hides them and when it shows them again: nothing is drawn
// while hidden, and the item, its latest look and a border's clipped child are all back on show.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "launcher/app/hud/Icon.h"
#include "tests/launcher/app/hud/PixelChecks.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);

std::string Warnings(const tests::QmlScene& scene) { return scene.Warnings().join("\n").toStdString(); }

TEST(PaintedItemTest, AHiddenPageDrawsNothingAndShowsItsLatestLookAgain) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 200; height: 120
    Item {
        objectName: "page"
        anchors.fill: parent
        Icon { objectName: "icon"; x: 0; y: 0; width: 48; height: 48; path: Icons.Minimise; foreground: "white" }
        OctBorder {
            panel: true; x: 60; y: 5; width: 120; height: 80
            Rectangle { color: "white" }
        }
    }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  QQuickItem* page = scene.Find("page");
  auto* icon = scene.Find<Icon>("icon");
  ASSERT_NE(page, nullptr);
  ASSERT_NE(icon, nullptr);
  // "M6 12h12" at scale 2 lies across y 24; the border's child fills its middle.
  const auto expectShown = [&](const QColor& stroke) {
    const QImage image = scene.Grab();
    EXPECT_TRUE(PixelNear(image, 24, 24, stroke, 0));
    EXPECT_TRUE(PixelNear(image, 120, 45, kWhite, 0));
    // The corner cut stays clear of the child.
    EXPECT_TRUE(PixelNear(image, 61, 6, kBlack, 0));
  };
  expectShown(kWhite);

  page->setVisible(false);
  // Changed while hidden: the page shows the new look when it comes back.
  icon->SetForeground(QColor(255, 0, 0));
  const QImage hidden = scene.Grab();
  for (int y = 0; y < 120; y += 3) {
    for (int x = 0; x < 200; x += 3) ASSERT_TRUE(PixelNear(hidden, x, y, kBlack, 0));
  }

  page->setVisible(true);
  expectShown(QColor(255, 0, 0));
  EXPECT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
}

}  // namespace
}  // namespace velkorand::launcher
