// The step footer, step stack, plate column and given width with real controls in a window.
#include <gtest/gtest.h>

#include "launcher/app/hud/OctBorder.h"
#include "launcher/app/hud/StepFooter.h"
#include "launcher/app/hud/StepStack.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

// Real controls are laid out in small QML scenes and their geometry is compared with numbers
// worked out from child sizes, gaps and the size on offer. The tests stop early if loading left
// warnings, then look items up by objectName. After a change to a width, height or property they
// call Settle before reading geometry again, so the checks see the new layout and not the old one.
std::string Warnings(const tests::QmlScene& scene) { return scene.Warnings().join("\n").toStdString(); }

// The position is relative to the item's parent, so expected rectangles are in the coordinates of
// the stack or column that placed the item.
QRectF Geometry(const QQuickItem* item) { return {item->position(), item->size()}; }

// The 500 given here is replaced by the tests that need another width. No height is set, so the
// footer takes its implicit height.
const char* kFooter = R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 600; height: 300
    StepFooter {
        objectName: "footer"
        width: 500
        back: OctButton { objectName: "back"; text: "Back to the start" }
        forward: OctButton { objectName: "forward"; text: "Continue"; primary: true }
    }
})";

TEST(StepLayoutTest, TheFooterStacksItsButtonsOnlyWhenTheyDoNotFit) {
  tests::QmlScene scene(kFooter, QSize(600, 300));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  auto* footer = scene.Find<StepFooter>("footer");
  QQuickItem* back = scene.Find("back");
  QQuickItem* forward = scene.Find("forward");
  // The pointers are read on the next lines, so a missing item has to end the test here.
  ASSERT_TRUE(footer && back && forward);
  // Natural widths depend on the font and the control's padding, so the cases are built from
  // measured values instead of fixed pixels.
  const double backWidth = back->implicitWidth();
  const double forwardWidth = forward->implicitWidth();
  // Child order also sets Qt Quick's default tab order: back first, then forward. The extra
  // parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(footer->childItems(), (QList<QQuickItem*>{back, forward}));

  struct Case {
    double width;
    bool twoRows;
  };
  // With buttons 150 and 100 wide, one row needs 150 + 12 + 100 = 262. A footer of 261.999 still
  // counts as fitting, while 261.99 stacks, so rounding noise can't flip the layout. The 500 case
  // runs after the stacked one and so also checks the way back to one row.
  const Case cases[] = {{backWidth + 12 + forwardWidth, false},
                        {backWidth + 12 + forwardWidth - 0.001, false},
                        {backWidth + 12 + forwardWidth - 0.01, true},
                        {500, false}};
  for (const Case& row : cases) {
    footer->setWidth(row.width);
    scene.Settle();
    EXPECT_EQ(footer->TwoRows(), row.twoRows) << row.width;
    if (row.twoRows) {
      EXPECT_EQ(back->position(), QPointF(0, 0));
      // The same gap of 12 separates the rows: two buttons 40 high make 92, which puts forward at
      // y = 52, against the right edge.
      EXPECT_DOUBLE_EQ(footer->implicitHeight(), back->implicitHeight() + 12 + forward->implicitHeight());
      EXPECT_DOUBLE_EQ(forward->x() + forward->width(), row.width);
      EXPECT_DOUBLE_EQ(forward->y(), footer->implicitHeight() - forward->height());
    } else {
      EXPECT_DOUBLE_EQ(back->x(), 0) << row.width;
      EXPECT_DOUBLE_EQ(forward->x() + forward->width(), row.width) << row.width;
      // The implicit width stays what one row needs, whatever width was given; at 500 it is still
      // 262 in the example above.
      EXPECT_DOUBLE_EQ(footer->implicitWidth(), backWidth + 12 + forwardWidth);
    }
  }
}

TEST(StepLayoutTest, BackWrapsBesideForwardInsteadOfStacking) {
  tests::QmlScene scene(kFooter, QSize(600, 300));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  auto* footer = scene.Find<StepFooter>("footer");
  QQuickItem* back = scene.Find("back");
  QQuickItem* forward = scene.Find("forward");
  // Read before the footer is narrowed, because wrapping the text raises the implicit height.
  const double naturalHeight = back->implicitHeight();
  // One row needs the 12 gap as well, so this is 52 too narrow and would stack without
  // SetBackWraps.
  const double width = back->implicitWidth() + forward->implicitWidth() - 40;
  footer->SetBackWraps(true);
  footer->setWidth(width);
  scene.Settle();
  EXPECT_FALSE(footer->TwoRows());
  // Back gives up the whole shortfall and forward keeps its natural width: with 150 and 100 the
  // footer is 210 wide and back gets 210 - 12 - 100 = 98.
  EXPECT_DOUBLE_EQ(back->width(), width - 12 - forward->implicitWidth());
  EXPECT_GT(back->height(), naturalHeight);  // its text took a second line
  EXPECT_DOUBLE_EQ(forward->x() + forward->width(), width);
}

TEST(StepLayoutTest, ALoneButtonMakesAOneRowFooterAsWideAsItself) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
StepFooter {
    objectName: "footer"
    forward: OctButton { objectName: "forward"; text: "Continue" }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  auto* footer = scene.Find<StepFooter>("footer");
  EXPECT_FALSE(footer->TwoRows());
  // No gap is counted for the absent back button; otherwise this would be 12 wider.
  EXPECT_DOUBLE_EQ(footer->implicitWidth(), scene.Find("forward")->implicitWidth());
}

// Suppose the title is 20 high and the footer 40. The shown children and their gaps then need 210
// of the 500, and the spare 290 opens between body and footer: body ends at 130, the footer starts
// at 430 and the last item at 480.
TEST(StepLayoutTest, TheStepStackOpensItsSpareHeightAboveTheFooter) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 400; height: 500
    StepStack {
        objectName: "stack"
        width: 400; height: 500
        spacing: 10
        HudText { objectName: "title"; text: "Sign in" }
        Item { objectName: "gone"; visible: false; implicitHeight: 80 }
        Item { objectName: "body"; implicitHeight: 100 }
        StepFooter {
            objectName: "footer"
            forward: OctButton { text: "Continue" }
        }
        Item { objectName: "after"; implicitHeight: 20 }
    }
    StepStack {
        objectName: "plain"
        width: 400; height: 300
        Item { implicitHeight: 40 }
        Item { objectName: "last"; implicitHeight: 60 }
    }
})",
                        QSize(400, 500));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  QQuickItem* title = scene.Find("title");
  QQuickItem* body = scene.Find("body");
  QQuickItem* footer = scene.Find("footer");
  QQuickItem* after = scene.Find("after");
  EXPECT_DOUBLE_EQ(title->y(), 0);
  EXPECT_DOUBLE_EQ(title->width(), 400);
  // The hidden item between the two takes neither its 80 nor a second gap.
  EXPECT_DOUBLE_EQ(body->y(), title->height() + 10);
  // The footer and what follows it sit on the bottom edge.
  EXPECT_DOUBLE_EQ(after->y() + after->height(), 500);
  EXPECT_DOUBLE_EQ(footer->y() + footer->height() + 10, after->y());
  // Four shown children make three gaps of 10. The spare height isn't part of the implicit height,
  // which would otherwise just echo the height given.
  EXPECT_DOUBLE_EQ(scene.Find("stack")->implicitHeight(),
                   title->height() + 10 + 100 + 10 + footer->height() + 10 + 20);
  // Without a footer the last shown child takes the spare height.
  EXPECT_EQ(Geometry(scene.Find("last")), QRectF(0, 40, 400, 260));
}

TEST(StepLayoutTest, HalfAUnitOfSpareIsLeftAsStacked) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
StepStack {
    objectName: "stack"
    width: 400; height: 100.5
    Item { implicitHeight: 40 }
    Item { objectName: "last"; implicitHeight: 60 }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  // The children need 40 + 60 = 100 of 100.5. The last one keeps its 60 instead of growing to
  // 60.5, so a fraction from rounding doesn't resize it.
  EXPECT_EQ(Geometry(scene.Find("last")), QRectF(0, 40, 400, 60));
}

TEST(StepLayoutTest, ThePlateColumnStretchesItsLastShownPanel) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
PlateColumn {
    objectName: "column"
    width: 300; height: 600
    OctBorder { objectName: "first"; panel: true; Item { implicitWidth: 250; implicitHeight: 100 } }
    OctBorder { objectName: "stretched"; panel: true; Item { implicitHeight: 80 } }
    OctBorder { objectName: "hidden"; panel: true; visible: false; Item { implicitHeight: 80 } }
    Item { objectName: "tail"; implicitHeight: 50 }
})",
                        QSize(300, 600));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  EXPECT_EQ(Geometry(scene.Find("first")), QRectF(0, 0, 300, 100));
  // The first panel keeps 100 and the tail 50, so 600 - 150 = 450 goes to this one. The hidden
  // panel comes later but neither takes the stretch nor uses up height.
  EXPECT_EQ(Geometry(scene.Find("stretched")), QRectF(0, 100, 300, 450));
  EXPECT_EQ(Geometry(scene.Find("tail")), QRectF(0, 550, 300, 50));
  // The widest child sets the implicit width, while the implicit height stays 0 even though the
  // children have heights of their own.
  EXPECT_DOUBLE_EQ(scene.Find("column")->implicitWidth(), 250);
  EXPECT_DOUBLE_EQ(scene.Find("column")->implicitHeight(), 0);

  // Without a shown panel everything keeps its height; a crowded panel gets none.
  scene.Find<OctBorder>("stretched")->SetPanel(false);
  // The hidden item is still a panel, but it isn't shown and so can't take the stretch.
  scene.Find<OctBorder>("first")->SetPanel(false);
  scene.Settle();
  EXPECT_EQ(Geometry(scene.Find("stretched")), QRectF(0, 100, 300, 80));
  scene.Find<OctBorder>("first")->SetPanel(true);
  scene.Find("column")->setHeight(120);
  scene.Settle();
  // The other two need 80 + 50 = 130 of the 120 there is. The remainder of -10 is held at 0, so
  // the panel never gets a negative height.
  EXPECT_DOUBLE_EQ(scene.Find("first")->height(), 0);
}

TEST(StepLayoutTest, GivenWidthReportsOnlyTheWholeUnitsOnOffer) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    GivenWidth {
        objectName: "given"
        width: 300.7
        Item { objectName: "wide"; implicitWidth: 900; implicitHeight: 40 }
    }
    GivenWidth {
        objectName: "free"
        Item { implicitWidth: 120.5; implicitHeight: 10 }
    }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  // The child wants 900 but 300.7 is on offer, so the report is cut to that and rounded down to
  // 300. The child itself is still laid out at the full 300.7.
  EXPECT_DOUBLE_EQ(scene.Find("given")->implicitWidth(), 300);
  EXPECT_DOUBLE_EQ(scene.Find("given")->implicitHeight(), 40);
  EXPECT_DOUBLE_EQ(scene.Find("wide")->width(), 300.7);
  // With no width given there is nothing to round against, and the child's own 120.5 passes
  // through with its fraction.
  EXPECT_DOUBLE_EQ(scene.Find("free")->implicitWidth(), 120.5);
}

TEST(StepLayoutTest, GivenWidthKeepsTheHeightItsChildWasGiven) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Column {
    property bool tall: false
    objectName: "column"
    width: 300
    GivenWidth {
        objectName: "given"
        width: parent.width
        OctBorder {
            objectName: "panel"
            panel: true
            height: parent.parent.tall ? 550 : 490
            Item { width: 10; height: 10 }
        }
    }
    Item { objectName: "after"; width: 10; height: 20 }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << Warnings(scene);
  // The panel's content is 10 high, so 490 can come only from the height bound in the scene. The
  // holder must take it over, or the column would place the next item too high.
  EXPECT_DOUBLE_EQ(scene.Find("panel")->height(), 490);
  EXPECT_DOUBLE_EQ(scene.Find("given")->height(), 490);
  EXPECT_DOUBLE_EQ(scene.Find("after")->y(), 490);

  // The binding that gives the height still holds after the holder laid the child out.
  scene.Find("column")->setProperty("tall", true);
  // If laying the child out had overwritten its height, the binding would be gone and the panel
  // would stay at 490.
  scene.Settle();
  EXPECT_DOUBLE_EQ(scene.Find("panel")->height(), 550);
  EXPECT_DOUBLE_EQ(scene.Find("given")->height(), 550);
  EXPECT_DOUBLE_EQ(scene.Find("after")->y(), 550);
}

}  // namespace
}  // namespace velkorand::launcher
