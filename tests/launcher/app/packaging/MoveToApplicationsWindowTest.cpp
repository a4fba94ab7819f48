// The move-to-Applications window on the offscreen platform: its size, its centred panel and the
// instruction wrapping inside it when the window narrows.
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "launcher/app/hud/OctBorder.h"
#include "launcher/app/hud/Theme.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

// Loads the window from a small QML scene, waits until it is exposed and checks its fixed facts:
// title, sizes, colour and a position within one pixel of the screen's centre. It then resizes
// that one window through three widths and measures the panel and the text each time. The line
// counts are kept per width, because wrapping is judged at the end by comparing them with each
// other.
TEST(MoveToApplicationsWindowTest, CentresItsInstructionInAPanelThatWrapsItWhenNarrow) {
  tests::QmlScene scene(R"(
import QtQuick
import Velkorand.Launcher
Item {
    MoveToApplicationsWindow { visible: true }
})");
  ASSERT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join("\n").toStdString();
  auto* window = scene.Root()->findChild<QQuickWindow*>("MoveToApplicationsWindow");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_EQ(window->title(), "Velkorand Launcher");
  EXPECT_EQ(window->size(), QSize(560, 300));
  EXPECT_EQ(window->minimumSize(), QSize(360, 220));
  EXPECT_EQ(window->color(), Theme::Instance().PlateSolid());
  const QRect screen = window->screen()->geometry();
  EXPECT_NEAR(window->geometry().center().x(), screen.center().x(), 1);
  EXPECT_NEAR(window->geometry().center().y(), screen.center().y(), 1);

  auto* panel = window->findChild<OctBorder*>("MovePanel");
  auto* text = window->findChild<QQuickItem*>("MoveInstruction");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(panel->Panel());
  EXPECT_EQ(text->property("textFormat").toInt(), 0 /* Text.PlainText */);
  EXPECT_EQ(text->property("text").toString(),
            "Drag Velkorand Launcher onto Applications, then open it from your Applications folder.");

  struct Case {
    int width;
    int lines;
  };
  // The zeros are filled in by the loop. The expected panel widths are 560, 520 and 320, so the
  // text gets 504, 464 and 264.
  Case cases[] = {{1400, 0}, {560, 0}, {360, 0}};
  for (Case& c : cases) {
    window->resize(c.width, 300);
    QTest::qWait(0);
    // Polishing is scheduled and then the events are run, so the layout for the new width is done
    // before anything is measured.
    window->contentItem()->polish();
    QCoreApplication::processEvents();
    SCOPED_TRACE(c.width);
    EXPECT_LE(panel->width(), 560);
    EXPECT_DOUBLE_EQ(panel->width(), std::min(560, c.width - 40));
    EXPECT_DOUBLE_EQ(panel->x() + panel->width() / 2, c.width / 2.0);
    // Half of the 300 the window is resized to, which stays the same in each case.
    EXPECT_DOUBLE_EQ(panel->y() + panel->height() / 2, 150);
    c.lines = text->property("lineCount").toInt();
    // The text fits the panel inside its margins, never cut.
    EXPECT_DOUBLE_EQ(text->width(), panel->width() - 56);
    // The panel keeps 48 of its height free of text, and the half unit allows for rounding in the
    // text's measured size.
    EXPECT_LE(text->property("contentHeight").toDouble(), panel->height() - 48 + 0.5);
    EXPECT_LE(text->property("contentWidth").toDouble(), text->width() + 0.5);
  }
  // Wider than 600 the panel stops growing; narrower, the instruction takes more lines.
  EXPECT_EQ(cases[0].lines, cases[1].lines);
  EXPECT_GT(cases[2].lines, cases[1].lines);
}

}  // namespace
}  // namespace velkorand::launcher
