// The application's clipboard under the codes actions: a copied secret carries the
// password-manager hint, and clearing leaves alone what the user copied afterwards.
#include "launcher/app/account/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include "launcher/app/account/CodesActions.h"
#include "tests/support/ManualInvoker.h"
#include "tests/support/qt/GuiTestApp.h"

namespace velkorand::launcher {
namespace {

// Runs the codes actions against the application's real clipboard, so each test reads back through
// QGuiApplication what a copy or a clearing left there. The GUI application must exist before that
// clipboard is used, hence SetUp.
class GuiClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { tests::GuiTestApp(); }

  std::shared_ptr<QtClipboard> clipboard_ = std::make_shared<QtClipboard>();
  // Initialised from clipboard_, so it must stay declared after it.
  CodesActions actions_{clipboard_, nullptr, std::make_shared<tests::ManualInvoker>()};
};

TEST_F(GuiClipboardTest, ACopiedSecretIsPlainTextMarkedForPasswordManagers) {
  const auto note = actions_.Copy("AAAA-BBBB\nCCCC-DDDD", "Copied the ten codes.");
  ASSERT_TRUE(note);
  // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(*note, (CodesNote{"Copied the ten codes.", false}));
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), QStringLiteral("AAAA-BBBB\nCCCC-DDDD"));
  EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArrayLiteral("secret"));
}

TEST_F(GuiClipboardTest, ClearingTouchesTheClipboardOnlyWhileItHoldsTheCopy) {
  ASSERT_TRUE(actions_.Copy("JKLM-NPQR", "Copied the key."));
  // Replaces the copied text, so the clearing below is asked about a text the clipboard no longer
  // holds and must leave the new one alone.
  QGuiApplication::clipboard()->setText(QStringLiteral("something the user copied"));
  actions_.ClearIfHoldsAsync("JKLM-NPQR").Wait();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("something the user copied"));

  // Copied afresh, so this time the held text matches and is removed.
  ASSERT_TRUE(actions_.Copy("JKLM-NPQR", "Copied the key."));
  actions_.ClearIfHoldsAsync("JKLM-NPQR").Wait();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

}  // namespace
}  // namespace velkorand::launcher
