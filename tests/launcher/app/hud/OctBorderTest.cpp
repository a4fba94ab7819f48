// The octagonal frame on a real window: where its dots, fill, edge and hatch land, and that its
// child is cut to the inner octagon.
#include "launcher/app/hud/OctBorder.h"

#include <gtest/gtest.h>

#include "launcher/app/hud/Theme.h"
#include "tests/launcher/app/hud/PixelChecks.h"
#include "tests/support/qt/PropertyRecorder.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

// The colour of the window where nothing is painted. Expected colours are built up from it layer
// by layer, in the order the layers lie: the fill over black, then a dot over that fill.
const QColor kBlack(0, 0, 0);

std::string Warnings(const tests::QmlScene& scene) { return scene.Warnings().join("\n").toStdString(); }

// The panel stands at (3, 5), off the grid on both axes, so dots counted from its own corner would
// fall on other pixels than those counted from the window's.
TEST(OctBorderTest, APanelsDotsFallOnTheWindowsFourPixelGrid) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 200; height: 120
    OctBorder { objectName: "panel"; panel: true; x: 3; y: 5; width: 120; height: 80 }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  auto* panel = scene.Find<OctBorder>("panel");
  ASSERT_NE(panel, nullptr);
  // These three values come from the panel style, as the scene sets none of them; a plain border
  // has 14, 2 and no dots.
  EXPECT_DOUBLE_EQ(panel->Chamfer(), 10);
  EXPECT_DOUBLE_EQ(panel->EdgeThickness(), 1);
  EXPECT_TRUE(panel->Dots());

  const QImage image = scene.Grab();
  const Theme& theme = Theme::Instance();
  const QColor fill = OverColour(theme.PieceNested(), kBlack);
  // White at alpha 13 moves the fill only about 5% of the way to white, at most 13 levels a
  // channel, so the comparison below keeps its tolerance at 1.
  const QColor dot = OverColour(QColor(255, 255, 255, 13), fill);
  // Well inside the inner octagon: a dot where both window coordinates are multiples of 4.
  for (int y = 24; y < 40; ++y) {
    for (int x = 24; x < 60; ++x) {
      const bool onGrid = x % 4 == 0 && y % 4 == 0;
      EXPECT_TRUE(PixelNear(image, x, y, onGrid ? dot : fill, 1));
    }
  }
  // The corner cut shows what is behind; the top edge carries the edge colour.
  EXPECT_TRUE(PixelNear(image, 4, 6, kBlack, 0));
  // Row 5 is the panel's first row and the whole of its one-pixel edge; row 4 is already outside.
  EXPECT_TRUE(PixelNear(image, 60, 5, OverColour(theme.EdgeHud(), kBlack)));
  EXPECT_TRUE(PixelNear(image, 60, 4, kBlack, 0));
}

TEST(OctBorderTest, MovingTheBorderKeepsTheDotsOnTheWindowGrid) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 200; height: 120
    Item {
        objectName: "mover"
        OctBorder { panel: true; x: 3; y: 5; width: 120; height: 80 }
    }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  // The first grab paints the dots at the old place. Without it the move would come before any
  // painting, and dots left over from the old position could not show up.
  scene.Grab();
  // An ancestor moves; the border itself doesn't change.
  scene.Find("mover")->setPosition(QPointF(6, 3));
  const QImage image = scene.Grab();
  const QColor fill = OverColour(Theme::Instance().PieceNested(), kBlack);
  const QColor dot = OverColour(QColor(255, 255, 255, 13), fill);
  for (int y = 28; y < 36; ++y) {
    for (int x = 28; x < 44; ++x) EXPECT_TRUE(PixelNear(image, x, y, x % 4 == 0 && y % 4 == 0 ? dot : fill, 1));
  }
}

TEST(OctBorderTest, AChildFillingThePanelLeavesTheCornerCutsClear) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 200; height: 120
    OctBorder {
        objectName: "panel"
        panel: true; x: 3; y: 5; width: 120; height: 80
        Rectangle { objectName: "content"; color: "white" }
    }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  auto* content = scene.Find("content");
  ASSERT_NE(content, nullptr);
  // The Rectangle sets no size. It gets the full 120, edge included, so its square corners would
  // cover the cuts if it were not clipped.
  EXPECT_DOUBLE_EQ(content->width(), 120);  // the child fills the border
  const QImage image = scene.Grab();
  const QColor white(255, 255, 255);
  EXPECT_TRUE(PixelNear(image, 60, 40, white, 0));
  // Every corner cut stays black; just inside the octagon along the diagonal the child shows.
  EXPECT_TRUE(PixelNear(image, 4, 6, kBlack, 0));
  EXPECT_TRUE(PixelNear(image, 121, 6, kBlack, 0));
  EXPECT_TRUE(PixelNear(image, 4, 83, kBlack, 0));
  EXPECT_TRUE(PixelNear(image, 121, 83, kBlack, 0));
  EXPECT_TRUE(PixelNear(image, 3 + 10, 5 + 16, white, 0));
  // The child, clipped to the inner octagon, leaves the corner of the edge ring alone.
  EXPECT_TRUE(PixelNear(image, 3 + 1, 5 + 20, white, 0));
}

// The child is drawn the right way up, alone and inside a clipping, scrolled parent such as the
// window's page area.
TEST(OctBorderTest, TheChildKeepsItsTopAtTheTop) {
  for (const char* wrapper : {"Item", "Flickable"}) {
    // The wrapper's type name is spliced between two pieces of QML, so the rest of the scene is
    // the same for both types.
    tests::QmlScene scene(QString::fromStdString(std::string(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 200; height: 120
    )") + wrapper + R"( {
        anchors.fill: parent
        clip: true
        OctBorder {
            panel: true; x: 3; y: 5; width: 120; height: 80
            Item {
                Rectangle { width: parent.width; height: 40; color: "red" }
                Rectangle { y: 40; width: parent.width; height: 40; color: "blue" }
            }
        }
    }
})"));
    ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
    const QImage image = scene.Grab();
    // Window rows 25 and 65 are the middles of the red and the blue half; a flipped child would
    // swap the two colours.
    EXPECT_TRUE(PixelNear(image, 60, 5 + 20, QColor(255, 0, 0), 0)) << wrapper;
    EXPECT_TRUE(PixelNear(image, 60, 5 + 60, QColor(0, 0, 255), 0)) << wrapper;
  }
}

TEST(OctBorderTest, TheHatchRepeatsEveryFourteenPixels) {
  // With no edge and no chamfer, the sampled row crosses nothing but hatch.
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 200; height: 120
    OctBorder { hatch: "white"; edgeThickness: 0; chamfer: 0; x: 0; y: 0; width: 160; height: 40 }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  const QImage image = scene.Grab();
  int lit = 0;
  for (int x = 10; x < 130; ++x) {
    // The last comparison reads x 143, still inside the border's width of 160.
    EXPECT_EQ(image.pixelColor(x, 20), image.pixelColor(x + 14, 20)) << x;
    if (image.pixelColor(x, 20).red() > 200) ++lit;
  }
  // Five of every fourteen pixels across lie on a stripe (5 √2 ≈ 7 along a row, partly covered).
  EXPECT_GT(lit, 120 / 14 * 5);
  EXPECT_LT(lit, 120 / 14 * 9);
}

TEST(OctBorderTest, PanelStylesGiveWayToValuesSetOnTheBorder) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    OctBorder { objectName: "danger"; panel: true; danger: true }
    OctBorder { objectName: "own"; panel: true; danger: true; edgeBrush: "red"; chamfer: 4; dots: false }
    OctBorder { objectName: "plain" }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  const Theme& theme = Theme::Instance();
  auto* danger = scene.Find<OctBorder>("danger");
  EXPECT_EQ(danger->EdgeBrush(), theme.Threat());
  EXPECT_EQ(danger->Tint(), theme.ThreatTint());
  EXPECT_EQ(danger->Fill(), theme.PieceNested());
  auto* own = scene.Find<OctBorder>("own");
  EXPECT_EQ(own->EdgeBrush(), QColor("red"));
  EXPECT_DOUBLE_EQ(own->Chamfer(), 4);
  EXPECT_FALSE(own->Dots());
  // Resetting uncovers the style beneath, here the danger edge, and not the empty brush of a plain
  // border.
  own->ResetEdgeBrush();
  EXPECT_EQ(own->EdgeBrush(), theme.Threat());
  auto* plain = scene.Find<OctBorder>("plain");
  EXPECT_FALSE(plain->EdgeBrush().isValid());
  EXPECT_DOUBLE_EQ(plain->Chamfer(), 14);
  EXPECT_DOUBLE_EQ(plain->EdgeThickness(), 2);
  EXPECT_FALSE(plain->Dots());
}

TEST(OctBorderTest, TurningIntoAPanelNotifiesEveryStyledProperty) {
  tests::QmlScene scene("import Velkorand.Launcher\nOctBorder {}");
  auto* border = qobject_cast<OctBorder*>(scene.Root());
  ASSERT_NE(border, nullptr) << Warnings(scene);
  // The recorder is attached after the scene has loaded, so it sees only what SetPanel sends.
  tests::PropertyRecorder recorder(border);
  border->SetPanel(true);
  // The lists are compared in order, so the order of the notifications is fixed here too, with
  // panel first.
  EXPECT_EQ(recorder.Names(), (QStringList{"panel", "edgeBrush", "fill", "tint", "hatch", "chamfer", "edgeThickness",
                                           "dots"}));
  recorder.Clear();
  // Setting the same value again must stay silent. The recorder was cleared first, or the names of
  // the first call would still be in it.
  border->SetPanel(true);
  EXPECT_TRUE(recorder.Names().isEmpty());
}

TEST(OctBorderTest, TheBorderMeasuresAsItsChildPlusPadding) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
OctBorder {
    objectName: "border"
    padding: 10; leftPadding: 18
    Item { objectName: "child"; implicitWidth: 50; implicitHeight: 20 }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  auto* border = scene.Find<OctBorder>("border");
  // 50 + 18 + 10 = 78: leftPadding replaces the general padding on its side only. The height is 20
  // + 10 + 10 = 40, and the edge thickness adds nothing.
  EXPECT_DOUBLE_EQ(border->implicitWidth(), 78);
  EXPECT_DOUBLE_EQ(border->implicitHeight(), 40);
  border->setSize(QSizeF(200, 60));
  scene.Settle();
  auto* child = scene.Find("child");
  // The child gets what the padding leaves: 200 - 18 - 10 = 172 wide and 60 - 10 - 10 = 40 high.
  EXPECT_EQ(QRectF(child->position(), child->size()), QRectF(18, 10, 172, 40));
}

}  // namespace
}  // namespace velkorand::launcher
