// The install panel's button row in a real window: order kept, right-aligned, wrapping when narrow.
#include <gtest/gtest.h>

#include "launcher/app/hud/EndWrap.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

const char* kRow = R"(
import QtQuick
import Velkorand.Launcher
Item {
    EndWrap {
        objectName: "row"
        width: 360
        itemSpacing: 12
        lineSpacing: 12
        OctButton { objectName: "restart"; text: "Restart to update" }
        OctButton { objectName: "hidden"; text: "Never shown"; visible: false }
        OctButton { objectName: "primary"; text: "Check again" }
    }
})";

TEST(EndWrapTest, KeepsTheOrderAtTheRightEndAndWrapsWhenTheRowIsFull) {
  tests::QmlScene scene(kRow, QSize(480, 200));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join("\n").toStdString();
  auto* row = scene.Find<EndWrap>("row");
  QQuickItem* restart = scene.Find("restart");
  QQuickItem* primary = scene.Find("primary");
  ASSERT_TRUE(row && restart && primary);
  scene.Settle();
  const double oneLine = restart->implicitWidth() + 12 + primary->implicitWidth();
  ASSERT_LT(oneLine, 360);
  EXPECT_DOUBLE_EQ(row->implicitWidth(), oneLine);  // the hidden button takes no room

  // Wide enough: one line pushed to the right end, Restart left of the primary button.
  EXPECT_DOUBLE_EQ(primary->x() + primary->width(), 360);
  EXPECT_DOUBLE_EQ(restart->x(), 360 - oneLine);
  EXPECT_DOUBLE_EQ(restart->y(), primary->y());
  EXPECT_DOUBLE_EQ(row->implicitHeight(), std::max(restart->height(), primary->height()));

  // Narrower than one line: the primary button wraps below, both still at the right end.
  row->setWidth(oneLine - 1);
  scene.Settle();
  EXPECT_DOUBLE_EQ(restart->x() + restart->width(), oneLine - 1);
  EXPECT_DOUBLE_EQ(primary->x() + primary->width(), oneLine - 1);
  EXPECT_DOUBLE_EQ(primary->y(), restart->height() + 12);
  EXPECT_DOUBLE_EQ(row->implicitHeight(), restart->height() + 12 + primary->height());
  EXPECT_DOUBLE_EQ(row->implicitWidth(), oneLine);  // it still asks for one line

  // Hiding a button gives its room back.
  restart->setVisible(false);
  scene.Settle();
  EXPECT_DOUBLE_EQ(primary->y(), 0);
  EXPECT_DOUBLE_EQ(row->implicitHeight(), primary->height());
}

}  // namespace
}  // namespace velkorand::launcher
