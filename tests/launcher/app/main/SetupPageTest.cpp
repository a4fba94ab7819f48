// The Settings page on an offscreen window over real view models: which rows show when, the
// launch options typed and saved through the page, the cards, and that every text on it is plain.
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "launcher/app/main/GrantCodeViewModel.h"
#include "launcher/app/main/InstallViewModel.h"
#include "launcher/app/main/LaunchOptionsViewModel.h"
#include "launcher/app/packaging/PreviousLauncherViewModel.h"
#include "launcher/app/packaging/UninstallViewModel.h"
#include "launcher/core/files/SettingsStore.h"
#include "launcher/core/install/InstallFlow.h"
#include "launcher/core/launch/GameRunner.h"
#include "launcher/core/launch/PlayFlow.h"
#include "tests/launcher/app/main/PickerFixture.h"
#include "tests/launcher/core/install/ScriptedEngine.h"
#include "tests/support/qt/TextFormats.h"
#include "tests/support/TempHome.h"
#include "tests/launcher/app/main/PageHostsScene.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

namespace fs = std::filesystem;
using core::account::Redemption;
using core::account::RedeemResult;

// The Loader stays inactive until ready is set, so the page is created with its view models in
// place rather than with nulls that are filled in later. The reason text stands for a game folder
// that can't be opened yet. The remaining properties are passed through from the root, where a
// test can change them while the page is up.
constexpr const char* PageScene = R"qml(
import QtQuick
import Velkorand.Launcher
Item {
    id: root
    width: 900
    height: 2400
    property ServersViewModel servers: null
    property GrantCodeViewModel grantCode: null
    property LaunchOptionsViewModel launchOptions: null
    property PreviousLauncherViewModel previousLauncher: null
    property UninstallViewModel uninstall: null
    property InstallViewModel install: null
    property bool showsInstallRows: false
    property string settingsProblem: ""
    property string openError: ""
    property bool ready: false
    Loader {
        width: root.width
        active: root.ready
        sourceComponent: SetupPage {
            servers: root.servers
            grantCode: root.grantCode
            launchOptions: root.launchOptions
            previousLauncher: root.previousLauncher
            uninstall: root.uninstall
            install: root.install
            showsInstallRows: root.showsInstallRows
            launcherVersion: "Velkorand Launcher 1.0 (build 38)"
            settingsProblem: root.settingsProblem
            installPath: "/home/ash/.local/share/velkorand/game"
            installReason: "Not created yet"
            logsPath: "/home/ash/.local/state/velkorand/logs"
            canOpenLogs: true
            openError: root.openError
        }
    }
})qml";

// Owns everything the page binds to, plus the window it is shown in. Tests act through the page
// with real mouse and key events and then look at both the items and the view models. The order of
// the members matters, as they are built from top to bottom and destroyed in reverse.
class SetupPageTest : public ::testing::Test {
 protected:
  SetupPageTest() {
    // The file has to exist before the load on the next line, and the launch options are then
    // built from what was loaded. Saves made through the page go back to this same file.
    tests::WriteFile(settingsFile_, R"({"schema": 1})");
    loaded_ = store_.Load();
    launchOptions_ = LaunchOptionsViewModel::ForStore(store_, loaded_, {}, picker_.invoker);
    grantCode_ = std::make_unique<GrantCodeViewModel>(
        picker_.invoker,
        [](const std::string&, std::stop_token) {
          return Redemption{RedeemResult::Invalid, "That code can't be redeemed."};
        },
        *picker_.model, [] { return core::base::Job::Completed(); }, [](const std::string&) {},
        [](std::string_view) {});
  }

  // Ends a read that a test left open, for example after a failed assertion, so that its job
  // doesn't outlive the objects it uses. A test that answers the read itself must reset signIn_,
  // or read 0 would be answered twice.
  ~SetupPageTest() override {
    if (signIn_.Valid()) {
      picker_.reads->Answer(0, Failed("never mind"));
      picker_.Finish(signIn_);
    }
  }

  // Hands the view models to the root, then sets ready, which creates the page; ready must stay
  // last. A card whose view model is left null keeps its row hidden. The install view model isn't
  // set here, so a test that wants one sets it beforehand. A failed assertion leaves this helper
  // but doesn't end the calling test.
  void Show(QObject* previous = nullptr, QObject* uninstall = nullptr) {
    QObject* root = scene_.Root();
    ASSERT_NE(root, nullptr) << scene_.Warnings().join("\n").toStdString();
    // The cast to QObject* gives the variant a type that QML can turn into the property's declared
    // view model type.
    root->setProperty("servers", QVariant::fromValue(static_cast<QObject*>(picker_.model.get())));
    root->setProperty("grantCode", QVariant::fromValue(static_cast<QObject*>(grantCode_.get())));
    root->setProperty("launchOptions", QVariant::fromValue(static_cast<QObject*>(launchOptions_.get())));
    root->setProperty("previousLauncher", QVariant::fromValue(previous));
    root->setProperty("uninstall", QVariant::fromValue(uninstall));
    root->setProperty("ready", true);
    scene_.Settle();
    ASSERT_NE(Find("SetupPage"), nullptr);
  }

  // Gives null when no such item has been created, which tests use to tell a part that doesn't
  // exist from one that is merely hidden.
  QQuickItem* Find(const char* name) { return tests::FindItem(scene_.Root(), QString::fromLatin1(name)); }

  // A missing item fails the test, so EXPECT_FALSE(Shows(...)) means that the item exists and is
  // hidden; a misspelt name can't pass for a hidden row. An item inside a hidden parent counts as
  // hidden too.
  bool Shows(const char* name) {
    QQuickItem* item = Find(name);
    EXPECT_NE(item, nullptr) << name;
    return item != nullptr && item->isVisible();
  }

  QString Text(const char* name) {
    QQuickItem* item = Find(name);
    EXPECT_NE(item, nullptr) << name;
    return item ? item->property("text").toString() : QString();
  }

  // Sends the click to the window at the item's centre, so the item must already be laid out. That
  // is why tests settle the scene before clicking something that has just appeared.
  void Click(const char* name) {
    QQuickItem* item = Find(name);
    ASSERT_NE(item, nullptr) << name;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&scene_.Window(), Qt::LeftButton, {}, centre.toPoint());
  }

  // Types key by key instead of setting the text, so the field's own limits and key handling
  // apply. A line break is sent as the Return key. Other characters go through Latin-1, so texts
  // outside that range can't be typed with this.
  void Type(const char* name, const QString& text) {
    QQuickItem* item = Find(name);
    ASSERT_NE(item, nullptr) << name;
    item->forceActiveFocus();
    for (const QChar c : text) {
      if (c == u'\n') {
        QTest::keyClick(&scene_.Window(), Qt::Key_Return);
      } else {
        QTest::keyClick(&scene_.Window(), c.toLatin1());
      }
    }
  }

  // First, because the settings path and the store are made from it, and so that the folder goes
  // away after everything that uses it.
  tests::TempHome home_;
  fs::path settingsFile_ = home_.Path("settings/settings.json");
  core::files::SettingsStore store_{settingsFile_.string()};
  core::files::LoadedSettings loaded_;
  PickerFixture picker_;
  std::unique_ptr<LaunchOptionsViewModel> launchOptions_;
  std::unique_ptr<GrantCodeViewModel> grantCode_;
  core::base::Job signIn_;
  // Last, so the page and its bindings are destroyed before the view models they refer to.
  tests::QmlScene scene_{PageScene, QSize(900, 1400)};
};

// Also covers the state of the page with no cards and no install rows, since Show is called here
// with its defaults.
TEST_F(SetupPageTest, SignedOutTheServersSectionShowsOnlyTheHint) {
  Show();
  EXPECT_TRUE(Shows("SignInHint"));
  EXPECT_EQ(Text("SignInHint"), "Sign in to pick a channel and a server.");
  EXPECT_FALSE(Shows("ChannelRow"));
  EXPECT_FALSE(Shows("ServerRow"));
  EXPECT_FALSE(Shows("GrantCodeEntry"));
  EXPECT_TRUE(Shows("ServersSeparator"));
  EXPECT_EQ(Text("SettingsTitle"), "Settings");
  EXPECT_EQ(Text("LauncherVersion"), "Velkorand Launcher 1.0 (build 38)");
  EXPECT_FALSE(Shows("SettingsProblem"));
  EXPECT_FALSE(Shows("OpenError"));
  // Where this launcher offers no cards, their rows are gone.
  EXPECT_FALSE(Shows("PreviousLauncherRow"));
  EXPECT_FALSE(Shows("UninstallRow"));
  // The install rows aren't created at all while showsInstallRows is false, unlike the cards
  // above, which exist but are hidden.
  EXPECT_EQ(Find("SetupInstallRows"), nullptr);
  // A folder not made yet: its Open is off with the reason beside it; the logs folder opens.
  EXPECT_FALSE(Find("OpenInstallButton")->isEnabled());
  EXPECT_EQ(Text("InstallReason"), "Not created yet");
  EXPECT_TRUE(Find("OpenLogsButton")->isEnabled());
  // QML reports a broken binding as a warning and carries on, so an empty list is what shows that
  // nothing on the page reads a missing object.
  EXPECT_TRUE(scene_.Warnings().isEmpty()) << scene_.Warnings().join("\n").toStdString();
}

// The read is left unanswered for the first half, which holds the page in its loading state while
// it is examined.
TEST_F(SetupPageTest, SignedInBeforeTheFirstReadThePickersWaitOff) {
  Show();
  signIn_ = picker_.model->SignedInAsync("ash");
  scene_.Settle();
  EXPECT_FALSE(Shows("SignInHint"));
  EXPECT_TRUE(Shows("ChannelRow"));
  EXPECT_TRUE(Shows("ServersLoading"));
  EXPECT_EQ(Text("ServersLoading"), QString::fromUtf8("Reading your channels and servers\u2026"));
  // The pickers are already visible here but switched off, since there is nothing in them to
  // choose yet.
  EXPECT_FALSE(Find("ChannelPicker")->isEnabled());
  EXPECT_FALSE(Find("ServerPicker")->isEnabled());
  EXPECT_TRUE(Shows("GrantCodeEntry"));
  // With no code typed there is nothing to redeem. The button comes on further down once the field
  // has text.
  EXPECT_FALSE(Find("RedeemButton")->isEnabled());

  // The field never grows past 420, whatever the row's width.
  EXPECT_DOUBLE_EQ(Find("ChannelPicker")->width(), 420);

  // A code can't be typed past its 64th character.
  Type("GrantCodeBox", QString(70, u'A'));
  // Of the 70 letters typed, the last 6 are dropped by the field, so the view model holds 64.
  EXPECT_EQ(grantCode_->Code(), std::string(64, 'A'));
  EXPECT_TRUE(Find("RedeemButton")->isEnabled());

  // No default and no pick are given, so Live is selected ahead of Beta although Beta is granted
  // first. The server follows from Live.
  picker_.reads->Answer(0, Read(Grants({core::account::Channel::Beta, core::account::Channel::Live},
                                       {Server("eu", {core::account::Channel::Live})})));
  picker_.Finish(signIn_);
  // The read has been answered and finished. Clearing the job keeps the destructor from answering
  // it again.
  signIn_ = {};
  scene_.Settle();
  EXPECT_FALSE(Shows("ServersLoading"));
  EXPECT_TRUE(Find("ChannelPicker")->isEnabled());
  EXPECT_EQ(Find("ChannelPicker")->property("displayText").toString(), "Live");
  EXPECT_EQ(Find("ServerPicker")->property("displayText").toString(), "Server eu");
  EXPECT_TRUE(scene_.Warnings().isEmpty()) << scene_.Warnings().join("\n").toStdString();
}

// Follows one text from the keys to the view model, on to the file, and back to the line that
// reports the result. A refused text then takes the place of a saved one.
TEST_F(SetupPageTest, LaunchOptionsAreTypedAndSavedThroughThePage) {
  Show();
  EXPECT_EQ(Text("LaunchOptionsBox"), "");
  Type("LaunchOptionsBox", "--disable-vsync");
  EXPECT_EQ(launchOptions_->Text(), "--disable-vsync");
  Click("LaunchOptionsSave");
  // The save reports back through the invoker, so the test runs it until a message arrives.
  // Looking right after the click could find no message yet.
  ASSERT_TRUE(picker_.invoker->RunUntil([&] { return !launchOptions_->Message().isEmpty(); }));
  scene_.Settle();
  EXPECT_TRUE(Shows("LaunchOptionsSaved"));
  EXPECT_EQ(Text("LaunchOptionsSaved"), "Saved.");
  EXPECT_FALSE(Shows("LaunchOptionsProblem"));
  // Reads the file itself, since the "Saved." line alone wouldn't show that the text reached the
  // disk.
  EXPECT_NE(tests::ReadFile(settingsFile_).find("\"launchOptions\": \"--disable-vsync\""), std::string::npos);

  // A refused text shows the warning line, not the saved line; Enter adds no line break.
  Type("LaunchOptionsBox", "\n \"open");
  // Typing goes on after the saved text. Return adds nothing, then a space, the quote and the word
  // follow.
  EXPECT_EQ(launchOptions_->Text(), "--disable-vsync \"open");
  Click("LaunchOptionsSave");
  scene_.Settle();
  EXPECT_FALSE(Shows("LaunchOptionsSaved"));
  EXPECT_TRUE(Shows("LaunchOptionsProblem"));
  // The position counts from 1: "--disable-vsync" takes characters 1 to 15, the space is 16, and
  // the open quote is 17.
  EXPECT_EQ(Find("LaunchOptionsProblem")->property("text").toString(),
            "Launch options have a double quote that isn't closed (character 17, in \"open\").");
  EXPECT_TRUE(scene_.Warnings().isEmpty()) << scene_.Warnings().join("\n").toStdString();
}

// Both cards appear because their view models are passed to Show. The uninstall functions do
// nothing, so the buttons can be clicked without removing anything.
TEST_F(SetupPageTest, TheCardsShowWhereTheyAreOffered) {
  PreviousLauncherViewModel previous(nullptr, [](std::string_view) {}, picker_.invoker);
  UninstallViewModel uninstall([](const core::packaging::UninstallChoice&) { return core::packaging::UninstallResult{}; },
                               [] { return false; }, [] { return true; }, [] { return core::base::Job::Completed(); },
                               [] {}, picker_.invoker, [](std::string_view) {});
  Show(&previous, &uninstall);
  EXPECT_TRUE(Shows("PreviousLauncherRow"));
  EXPECT_TRUE(Shows("UninstallRow"));
  EXPECT_EQ(Text("PreviousLauncherLine"),
            "Only a launcher installed from the download page can go back to an earlier build.");
  EXPECT_TRUE(Shows("UsePreviousLauncherButton"));
  // Without a launcher to go back to, the button stays visible but off, and the line checked above
  // gives the reason.
  EXPECT_FALSE(Find("UsePreviousLauncherButton")->isEnabled());
  EXPECT_FALSE(Shows("UndoPreviousLauncherButton"));

  EXPECT_FALSE(Shows("UninstallConfirmation"));
  Click("UninstallButton");
  // The click merely opens the confirmation. The scene must settle before the next click, which
  // needs the position of a box that was hidden until now.
  scene_.Settle();
  EXPECT_TRUE(uninstall.Confirming());
  EXPECT_TRUE(Shows("UninstallConfirmation"));
  EXPECT_FALSE(Shows("UninstallButton"));
  Click("UninstallLogsBox");
  // Reads the view model rather than the box, to show that ticking it reaches the choice an
  // uninstall would use.
  EXPECT_TRUE(uninstall.AlsoLogs());
  Click("UninstallCancelButton");
  scene_.Settle();
  EXPECT_FALSE(Shows("UninstallConfirmation"));
  EXPECT_TRUE(scene_.Warnings().isEmpty()) << scene_.Warnings().join("\n").toStdString();
}

// Text from outside, such as an error message, must not be rendered as markup. Both cards are
// shown and the confirmation is opened so that their texts are part of the check.
TEST_F(SetupPageTest, EveryTextOnThePageIsPlainAndMarkupShowsLiterally) {
  PreviousLauncherViewModel previous(nullptr, [](std::string_view) {}, picker_.invoker);
  UninstallViewModel uninstall([](const core::packaging::UninstallChoice&) { return core::packaging::UninstallResult{}; },
                               [] { return false; }, [] { return true; }, [] { return core::base::Job::Completed(); },
                               [] {}, picker_.invoker, [](std::string_view) {});
  scene_.Root()->setProperty("settingsProblem", "<b>x</b>");
  scene_.Root()->setProperty("openError", "<i>y</i>");
  Show(&previous, &uninstall);
  // Opens the confirmation through the command itself; the way there by mouse is covered by the
  // test of the cards.
  uninstall.Begin()->Execute();
  scene_.Settle();
  EXPECT_TRUE(Shows("SettingsProblem"));
  EXPECT_EQ(Text("SettingsProblem"), "<b>x</b>");
  EXPECT_TRUE(Shows("OpenError"));
  // Guards the next line: if the search found no text items, its list of offenders would be empty
  // and the check would pass without having looked at anything.
  EXPECT_GT(tests::TextItemCount(scene_.Root()), 30);
  // This is what proves the literal display. An item's text property returns the same string
  // whatever its format, so the comparison above would hold for rendered markup as well.
  EXPECT_EQ(tests::ItemsNotInPlainText(scene_.Root()), QStringList());
}


// The updates and game files rows over a real install panel: they come with the install
// machinery, and Stop shows beside Repair only while a repair runs.
TEST_F(SetupPageTest, TheInstallRowsFollowTheInstallPanel) {
  using core::install::testing::Kind;
  using core::install::testing::Step;
  auto engine = std::make_shared<core::install::testing::ScriptedEngine>();
  Step upToDate;
  // The version found equals the installed one given to the flow below, so a check ends with
  // nothing to install.
  upToDate.Outcome = core::install::testing::Outcome(core::updates::InstallResult::UpToDate, "0.42.1~a1b2");
  engine->Queue(Kind::Check, upToDate);
  engine->Queue(Kind::Check, upToDate);
  Step repair;
  repair.Reports = {core::updates::InstallProgress{core::updates::InstallPhase::Verifying, 3, 10, 0, {}, -1}};
  // Holds the repair open, so it is still running when the page is examined and Stop is clicked. A
  // repair that ended at once would leave neither to see.
  repair.Hold = true;
  engine->Queue(Kind::Repair, repair);
  // The clock always gives the same moment, so nothing in the flow depends on how long the test
  // takes.
  auto flow = core::install::InstallFlow::Create(engine, "0.42.1~a1b2", [] { return std::chrono::steady_clock::time_point(std::chrono::hours(1)); },
                                                 picker_.invoker);
  auto runner = std::make_shared<core::launch::GameRunner>(
      core::updates::GameRoot(home_.Path("game").string()), core::launch::LaunchSettings{"linux-x64", {}, {}},
      [](std::string_view) {}, home_.Path("settings/running-games").string());
  auto play = core::launch::PlayFlow::Create(runner, flow, picker_.invoker, std::nullopt);
  // The last function takes a delay and a callback and drops both, so work that the panel puts off
  // doesn't run during the test.
  InstallViewModel install(flow, play, {}, [] { return std::chrono::steady_clock::duration(0); },
                           [](std::chrono::steady_clock::duration, std::function<void()>) {});
  // The check is finished before the page is shown, so there is a last check for the updates row
  // to report.
  picker_.Finish(flow->CheckAsync());

  scene_.Root()->setProperty("install", QVariant::fromValue(static_cast<QObject*>(&install)));
  Show();
  // Not attached yet: no rows.
  EXPECT_EQ(Find("UpdatesRow"), nullptr);
  // Changed while the page is up, to show that the rows are created when the machinery arrives,
  // without building the page again.
  scene_.Root()->setProperty("showsInstallRows", true);
  scene_.Settle();
  ASSERT_TRUE(Shows("UpdatesRow"));
  EXPECT_TRUE(Shows("RepairRow"));
  EXPECT_TRUE(Text("LastCheckedText").startsWith("Last checked: "));
  EXPECT_TRUE(Find("RepairButton")->isEnabled());
  EXPECT_FALSE(Shows("RepairStopButton"));
  EXPECT_FALSE(Shows("RepairProgress"));

  Click("RepairButton");
  // Waits for both conditions, because the repair can be running before its first progress report
  // has reached the view model.
  ASSERT_TRUE(picker_.invoker->RunUntil([&] { return install.Repairing() && install.ShowsRepairProgress(); }));
  scene_.Settle();
  EXPECT_TRUE(Shows("RepairStopButton"));
  EXPECT_TRUE(Shows("RepairProgress"));
  EXPECT_FALSE(Find("RepairButton")->isEnabled());
  Click("RepairStopButton");
  ASSERT_TRUE(picker_.invoker->RunUntil([&] { return !install.Repairing() && !flow->IsRunning(); }));
  // Stopping can leave calls queued on the invoker. They are run here, while the flow and the
  // panel that they may refer to still exist.
  picker_.invoker->RunUntil([&] { return !flow->IsRunning() && picker_.invoker->PendingCount() == 0; });
  scene_.Settle();
  EXPECT_FALSE(Shows("RepairStopButton"));
  EXPECT_FALSE(Shows("RepairProgress"));
  EXPECT_TRUE(scene_.Warnings().isEmpty()) << scene_.Warnings().join("\n").toStdString();
  // The panel is local to this test while the scene belongs to the fixture and lives longer, so
  // the page lets go of it first. This comes after the check for warnings, which therefore covers
  // the page with its panel in place.
  scene_.Root()->setProperty("install", QVariant::fromValue(static_cast<QObject*>(nullptr)));
  scene_.Settle();
}

}  // namespace
}  // namespace velkorand::launcher
