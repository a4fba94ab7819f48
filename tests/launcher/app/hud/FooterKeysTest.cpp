// Enter and Escape press a step's buttons as default and cancel buttons do, on the footer that
// shows, never on one of a hidden screen.
#include "launcher/app/hud/FooterKeys.h"

#include <QTest>
#include <gtest/gtest.h>

#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

// Two columns each carry a StepFooter, and only the first column is visible. Clicks add up in
// counters on the root, which the tests read back after sending keys to the window. Both buttons
// of the hidden footer add to the same counter, so a zero in hiddenClicks clears the pair of them
// at once.
const char* kScreens = R"(
import QtQuick
import Velkorand.Launcher
Item {
    id: root
    width: 600; height: 400
    property int forwardClicks: 0
    property int backClicks: 0
    property int hiddenClicks: 0
    Column {
        objectName: "shown"
        width: 600
        HudTextField { objectName: "field"; width: 300 }
        HudCheckBox { objectName: "box"; text: "I've saved them" }
        StepFooter {
            width: 600
            back: OctButton { objectName: "back"; text: "Back"; onClicked: root.backClicks++ }
            forward: OctButton { objectName: "forward"; text: "Continue"; onClicked: root.forwardClicks++ }
        }
    }
    Column {
        objectName: "hidden"
        visible: false
        width: 600
        StepFooter {
            width: 600
            back: OctButton { text: "Back"; onClicked: root.hiddenClicks++ }
            forward: OctButton { text: "Continue"; onClicked: root.hiddenClicks++ }
        }
    }
})";

class FooterKeysTest : public ::testing::Test {
 protected:
  // Keyboard focus needs an active window, so the fixture waits for one. A fatal assertion can't
  // be used in a constructor, so the outcome is kept in active_ and each test asserts it before
  // pressing a key.
  FooterKeysTest() : scene_(kScreens, QSize(600, 400)) {
    scene_.Window().requestActivate();
    active_ = QTest::qWaitForWindowActive(&scene_.Window());
  }

  // The name must match the QML property exactly: an unknown one reads as 0.
  int Clicks(const char* which) const { return scene_.Root()->property(which).toInt(); }
  void Press(Qt::Key key) {
    QTest::keyClick(&scene_.Window(), key);
    scene_.Settle();
  }

  tests::QmlScene scene_;
  bool active_ = false;
};

TEST_F(FooterKeysTest, ReturnPressesTheShownForwardButton) {
  ASSERT_TRUE(scene_.Warnings().isEmpty()) << scene_.Warnings().join("\n").toStdString();
  ASSERT_TRUE(active_);
  // Focus sits in a text field, so the key starts from an item that is not a button.
  scene_.Find("field")->forceActiveFocus();
  Press(Qt::Key_Return);
  EXPECT_EQ(Clicks("forwardClicks"), 1);
  EXPECT_EQ(Clicks("backClicks"), 0);
  EXPECT_EQ(Clicks("hiddenClicks"), 0);
  // The scene sets neither flag on its buttons; they have them from sitting in the footer's
  // forward and back slots.
  EXPECT_TRUE(scene_.Find("forward")->property("isDefault").toBool());
  EXPECT_TRUE(scene_.Find("back")->property("isCancel").toBool());
}

TEST_F(FooterKeysTest, ADisabledForwardButtonTakesNoEnter) {
  ASSERT_TRUE(active_);
  scene_.Find("forward")->setEnabled(false);
  scene_.Find("field")->forceActiveFocus();
  Press(Qt::Key_Return);
  EXPECT_EQ(Clicks("forwardClicks"), 0);
  EXPECT_EQ(Clicks("hiddenClicks"), 0);
}

TEST_F(FooterKeysTest, AFocusedBackButtonTakesEnterInstead) {
  ASSERT_TRUE(active_);
  scene_.Find("back")->forceActiveFocus();
  Press(Qt::Key_Return);
  EXPECT_EQ(Clicks("backClicks"), 1);
  EXPECT_EQ(Clicks("forwardClicks"), 0);
}

// A check box is no push button: Enter from it (ticked or not) goes to the step's forward button
// and leaves the tick as it was; Space alone ticks.
TEST_F(FooterKeysTest, EnterFromACheckBoxPressesTheForwardButtonAndKeepsTheTick) {
  ASSERT_TRUE(active_);
  QQuickItem* box = scene_.Find("box");
  for (const bool ticked : {true, false}) {
    SCOPED_TRACE(ticked);
    box->setProperty("checked", ticked);
    box->forceActiveFocus(Qt::TabFocusReason);
    // The counter runs on across both rounds (2 after the first, 4 after the second), so each
    // round compares with its own start.
    const int before = Clicks("forwardClicks");
    Press(Qt::Key_Return);
    EXPECT_EQ(Clicks("forwardClicks"), before + 1);
    // Key_Return is the main key and Key_Enter the keypad's; both have to work.
    Press(Qt::Key_Enter);
    EXPECT_EQ(Clicks("forwardClicks"), before + 2);
    EXPECT_EQ(box->property("checked").toBool(), ticked);
  }
  EXPECT_EQ(Clicks("backClicks"), 0);
}

TEST_F(FooterKeysTest, EscapePressesTheShownBackButton) {
  ASSERT_TRUE(active_);
  scene_.Find("field")->forceActiveFocus();
  Press(Qt::Key_Escape);
  EXPECT_EQ(Clicks("backClicks"), 1);
  EXPECT_EQ(Clicks("forwardClicks"), 0);
  EXPECT_EQ(Clicks("hiddenClicks"), 0);
}

TEST_F(FooterKeysTest, WhenTheScreensSwapTheOtherFooterTakesTheKey) {
  ASSERT_TRUE(active_);
  scene_.Find("shown")->setVisible(false);
  scene_.Find("hidden")->setVisible(true);
  scene_.Settle();
  // No item was given focus after the swap, so the key has to reach the footer by visibility
  // alone.
  Press(Qt::Key_Return);
  EXPECT_EQ(Clicks("hiddenClicks"), 1);
  EXPECT_EQ(Clicks("forwardClicks"), 0);
}

}  // namespace
}  // namespace velkorand::launcher
