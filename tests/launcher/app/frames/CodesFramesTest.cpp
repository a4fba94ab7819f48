// The recovery codes' panels drawn by the threaded render loop over OpenGL, as on a desktop: the
// Devices page's new codes and the sign-up wizard's codes, revealed and closed again and again
// against the local account stand-in, with frames rendered between every step. Closing a freshly
// revealed set collapses a bordered panel full of painted items in one frame.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include <malloc.h>

#include <memory>
#include <string>

#include "launcher/app/QtUiInvoker.h"
#include "launcher/app/compose/Accounts.h"
#include "launcher/app/account/QtClipboard.h"
#include "launcher/app/hud/FooterKeys.h"
#include "launcher/core/files/LauncherPaths.h"
#include "tests/launcher/app/account/EventLoopSignIn.h"
#include "tests/support/LocalServices.h"
#include "tests/support/qt/GuiTestApp.h"
#include "tests/support/qt/QmlScene.h"
#include "tests/support/qt/RenderThreadProbe.h"

namespace velkorand::launcher {
namespace {

// Drives two account view models through reveal, save and close cycles of recovery codes while a
// separate render thread draws the QML bound to them. A test composes the account side over the
// local services, shows a scene whose page is still unloaded, then binds a model, which loads it.
// From there each step changes a model or presses a button, waits on the event loop until the
// model reports the result, and has frames drawn before the next step. The probe and the collected
// QML warnings are checked once more when the cycles are over. Waits end as soon as their
// condition holds, so this limit in milliseconds costs time only on failure.
constexpr int Patience = 20000;

class CodesFramesTest : public ::testing::Test {
 protected:
  // Threaded rendering is requested before the application exists, because Qt Quick settles on one
  // render loop and keeps it for the whole process.
  void SetUp() override {
    // Freed memory is filled with a pattern (a no-op under the sanitizers' allocator), so a
    // picture, texture or node used after it was freed fails at its first use.
    mallopt(M_PERTURB, 165);
    tests::RenderThreadProbe::UseThreadedRendering();
    tests::GuiTestApp();
  }

  // Needs the application from SetUp, since the invoker is built on qApp, and has to run before
  // Bind, which hands out pointers owned by side_.
  void Compose() {
    side_ = Accounts::Create(core::files::LauncherPaths::Current(), services_.AccountOrigin(), {},
                             {std::make_shared<QtUiInvoker>(qApp), std::make_shared<QtClipboard>(), nullptr,
                              [](std::string_view) {}, "Ann's desk"});
  }

  // Leaves the Loader inactive, because model is still null: the first frame is drawn without the
  // page, and Bind creates it later. For "DevicesView" at 800 by 900, %1 becomes the element's
  // type and %2 and %3 the root's size.
  void Show(const QString& type, QSize size) {
    scene_ = std::make_unique<tests::QmlScene>(QStringLiteral(R"(
import QtQuick
import Velkorand.Launcher
Item {
    id: root
    width: %2
    height: %3
    property var model: null
    property var codes: null
    Loader {
        anchors.fill: parent
        active: root.model !== null
        sourceComponent: Component { %1 { objectName: "screen"; anchors.fill: parent; model: root.model; codes: root.codes } }
    }
})")
                                                   .arg(type)
                                                   .arg(size.width())
                                                   .arg(size.height()),
                                               size);
    ASSERT_NE(scene_->Root(), nullptr) << Warnings();
    probe_ = std::make_unique<tests::RenderThreadProbe>(scene_->Window());
    ASSERT_TRUE(probe_->NextFrame());
    // Asked only after a frame has been drawn. On a single thread the test could pass without ever
    // exercising what it is for.
    ASSERT_TRUE(probe_->Threaded()) << "the scene graph was not synchronised on a render thread of its own";
  }

  // The codes go in first: setting a non-null model activates the Loader, and the page it creates
  // then finds both properties filled.
  void Bind(QObject* model) {
    scene_->Root()->setProperty("codes", QVariant::fromValue(side_.Codes.get()));
    scene_->Root()->setProperty("model", QVariant::fromValue(model));
  }

  // Two frames: one that draws the change, one after what it released.
  void Frames() {
    ASSERT_TRUE(probe_->NextFrame());
    ASSERT_TRUE(probe_->NextFrame());
  }

  std::string Warnings() const { return scene_ ? scene_->Warnings().join("\n").toStdString() : std::string(); }

  void SignIn() {
    ASSERT_NO_FATAL_FAILURE(SignInOnTheEventLoop(*side_.Account, services_, Patience));
  }

  // The probe goes before the scene whose window it was given, and the scene before the view
  // models its page is bound to.
  void TearDown() override {
    probe_.reset();
    scene_.reset();
  }

  // Declared before side_ and so destroyed after it: the account side is built on this object's
  // origin.
  tests::LocalServices services_;
  AccountSide side_;
  std::unique_ptr<tests::QmlScene> scene_;
  std::unique_ptr<tests::RenderThreadProbe> probe_;
};

TEST_F(CodesFramesTest, TheDevicesPageRevealsAndClosesNewCodesAgainAndAgain) {
  Compose();
  SignIn();
  Show("DevicesView", QSize(800, 900));
  Bind(side_.Devices.get());
  side_.Devices->Showing(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Devices->AsksForCode() && side_.Devices->NotBusy(); }, Patience));
  Frames();
  // Forty rounds give forty reveals and closings, and eight trips out of sight, after rounds 4, 9
  // and so on up to 39.
  constexpr int Rounds = 40;
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE(round);
    // Each authenticator code is taken once: the next step's code asks for the next set.
    services_.NextCodeStep();
    side_.Devices->SetRecoveryCode(QString::fromStdString(services_.CurrentCode()));
    QQuickItem* reveal = nullptr;
    // The button is looked up again at each poll and kept from the successful one, as it may not
    // exist until the code has been entered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (reveal = scene_->Find("RevealNewCodes")) != nullptr; }, Patience));
    FooterKeys::Press(reveal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Devices->ShowsCodes(); }, Patience))
        << side_.Devices->CodesProblem().toStdString() << side_.Devices->Problem().toStdString();
    Frames();
    // Drawn as a change of its own, so that the closing below starts from a panel already on
    // screen and is not merged with this update.
    side_.Devices->SetSaved(true);
    Frames();
    FooterKeys::Press(scene_->Find("DoneWithCodes"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !side_.Devices->ShowsCodes(); }, Patience));
    Frames();
    // Every fifth round the page goes out of sight and comes back, as leaving it does.
    if (round % 5 == 4) {
      // The model is told before the item is hidden, and on the way back the item is visible
      // before the model is told.
      side_.Devices->Showing(false);
      scene_->Find("screen")->setVisible(false);
      Frames();
      scene_->Find("screen")->setVisible(true);
      side_.Devices->Showing(true);
      // The next round enters a code at once, so the page has to be asking for one again and be
      // idle.
      ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Devices->AsksForCode() && side_.Devices->NotBusy(); }, Patience));
      Frames();
    }
  }
  EXPECT_TRUE(probe_->Threaded());
  // Covers the warnings of all rounds, not just those from loading the page.
  EXPECT_TRUE(scene_->Warnings().isEmpty()) << Warnings();
}

TEST_F(CodesFramesTest, TheWizardShowsItsCodesAndFinishesForManyNewPlayers) {
  Compose();
  side_.Account->StartAsync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Account->IsPassword(); }, Patience));
  Show("SignUpView", QSize(640, 720));
  constexpr int SignUps = 8;
  for (int player = 0; player < SignUps; ++player) {
    SCOPED_TRACE(player);
    // Bound before the sign-up is opened, so the page is there to follow the wizard from its first
    // step.
    Bind(side_.Account->SignUp());
    side_.Account->OpenSignUp()->Execute();
    SignUpViewModel& wizard = *side_.Account->SignUp();
    // Each wait pairs the step with NotBusy, because the next command should not be issued while
    // the previous one is still at work.
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.IsInvite() && wizard.NotBusy(); }, Patience));
    Frames();
    wizard.SetInvite(QString::fromStdString(services_.Demo().Invite));
    wizard.Next()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.IsAccount() && wizard.NotBusy(); }, Patience))
        << wizard.Message().toStdString();
    // The names run from player0 to player7, so no sign-up repeats an earlier username or email,
    // while the invite is the same for all eight.
    const QString name = QStringLiteral("player%1").arg(player);
    wizard.SetUsername(name);
    wizard.SetEmail(name + QStringLiteral("@example.com"));
    wizard.NextToPassword()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.IsPassword() && wizard.NotBusy(); }, Patience))
        << wizard.Message().toStdString();
    wizard.SetPassword(QStringLiteral("a long and quiet river 42"));
    wizard.SetPasswordAgain(QStringLiteral("a long and quiet river 42"));
    wizard.CreateAccount()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.IsEmailCode() && wizard.NotBusy(); }, Patience))
        << wizard.Message().toStdString();
    // Read only after the wait for this step: before it, the last mail could still be an earlier
    // player's.
    wizard.SetEmailCode(QString::fromStdString(services_.Account().Mails().back().Code));
    wizard.VerifyEmail()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.IsAuthenticator() && wizard.NotBusy(); }, Patience))
        << wizard.Message().toStdString();
    Frames();
    // Copied while the step that shows it is current. The code below is computed from this new
    // account's own secret, not taken from CurrentCode as in the other test.
    const std::string secret = wizard.Secret().toStdString();
    wizard.ScanDone()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.IsAuthenticatorCode() && wizard.NotBusy(); }, Patience));
    wizard.SetAuthenticatorCode(QString::fromStdString(services_.CodeFor(secret)));
    wizard.ConfirmAuthenticator()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.IsRecoveryCodes() && wizard.NotBusy(); }, Patience))
        << wizard.Message().toStdString();
    Frames();
    wizard.RevealCodes()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.ShowsCodes(); }, Patience));
    Frames();
    wizard.SetSaved(true);
    wizard.SetRemember(false);
    Frames();
    wizard.Finish()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.IsDone() && wizard.NotBusy(); }, Patience))
        << wizard.Message().toStdString();
    Frames();
    wizard.GoOn()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Account->IsSignedIn(); }, Patience));
    Frames();
    // Signing out returns to the password step, the state from which the next player's sign-up is
    // opened.
    side_.Account->SignOut()->Execute();
    ASSERT_TRUE(QTest::qWaitFor([&] { return side_.Account->IsPassword(); }, Patience));
    Frames();
  }
  EXPECT_TRUE(probe_->Threaded());
  EXPECT_TRUE(scene_->Warnings().isEmpty()) << Warnings();
}

}  // namespace
}  // namespace velkorand::launcher
