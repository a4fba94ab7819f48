// The main view model with the account side composed against the local account stand-in, the
// picker over grants the test hands it, and the status sources of the status core; the test's
// thread plays the UI thread.
#include "launcher/app/main/MainViewModel.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/status/FakeServerStatus.h"
#include "tests/launcher/app/account/AccountSideFixture.h"
#include "tests/support/TempHome.h"
#include "tests/support/qt/GuiTestApp.h"
#include "tests/support/qt/PropertyRecorder.h"

namespace velkorand::launcher {
namespace {

using core::account::AccountGrants;
using core::account::Channel;
using core::account::GrantedChannel;
using core::account::GrantedServer;
using core::account::GrantsReading;
using core::status::FakeServerStatus;

// The default source answers unreachable, a followed server up: the card tells them apart.
class MainViewModelTest : public AccountSideFixture {
 protected:
  // The paths are read only after the fixture's own set-up, so they reflect whatever environment
  // that set-up has put in place.
  void SetUp() override {
    tests::GuiTestApp();
    AccountSideFixture::SetUp();
    paths_ = core::files::LauncherPaths::Current();
  }

  // The model and its launch options both work on the fixture's `loaded_`, so a test can change a
  // setting after calling this and the same model answers with the new value, as the launch
  // options test does. The folder starter is the recording one below, which keeps tests from
  // opening a real file manager.
  std::unique_ptr<MainViewModel> Make(Page start = Page::Play) {
    auto options = std::make_unique<LaunchOptionsViewModel>(
        loaded_, [] { return std::optional<std::string>(); }, invoker_);
    // `true` makes this source answer unreachable, `false` in UpStatuses makes one that is up. A
    // card reading UP can therefore only have come from a followed server.
    return std::make_unique<MainViewModel>(std::make_shared<FakeServerStatus>(true), paths_, loaded_, start,
                                           invoker_, std::move(options), starter_);
  }

  // A picker whose reads answer `reading`.
  std::unique_ptr<ServersViewModel> Picker(GrantsReading reading) {
    // The lambda keeps its own copy of the reading, so repeated reads give the same answer. The
    // other callbacks do nothing: they give no grants, or a job that is already completed.
    return std::make_unique<ServersViewModel>(
        invoker_, [reading](std::stop_token) { return reading; },
        [](const std::string&) { return std::optional<AccountGrants>(); }, [](const AccountGrants&) { return core::base::Job::Completed(); },
        [](std::optional<std::string>, std::optional<std::string>) { return core::base::Job::Completed(); },
        [](const std::string&) {}, std::nullopt, std::nullopt);
  }

  // The order matters to the tests. Frankfurt comes first and is the server the picker is expected
  // to choose, while Virginia, at the back, shows that a server that was not chosen is followed
  // too.
  GrantsReading TwoServers() const {
    AccountGrants grants;
    grants.Username = "ann";
    grants.Channels = {GrantedChannel{Channel::Live, services_.DownloadsOrigin()}};
    grants.Servers = {GrantedServer{"eu-1", "Frankfurt", services_.PlatformOrigin(0), {Channel::Live}},
                      GrantedServer{"us-1", "Virginia", services_.PlatformOrigin(1), {Channel::Live}}};
    return GrantsReading{grants, false, ""};
  }

  // The factory makes a new source on each call, so no two calls share a source's state.
  static std::shared_ptr<core::status::ServerStatuses> UpStatuses() {
    return std::make_shared<core::status::ServerStatuses>(
        [](const std::string&) { return std::make_shared<FakeServerStatus>(false); });
  }

  // Waits for the model's first status reading. It also works when that reading has already
  // happened, because a callback added late runs at once.
  void Drain(MainViewModel& model) {
    bool read = false;
    model.OnFirstReading([&] { read = true; });
    Until([&] { return read; });
  }

  core::files::LauncherPaths paths_;
  core::files::LoadedSettings loaded_;
  std::vector<std::string> opened_;
  // What the starter answers next: an empty string stands for a folder that opened, and other text
  // is the sentence the page has to show.
  std::string openAnswer_;
  // Records the folder before answering, so a test can check which path was asked for even when
  // the opening is made to fail.
  MainViewModel::FolderStarter starter_ = [this](const std::string& folder) {
    opened_.push_back(folder);
    return openAnswer_;
  };
};

// The foot's and Settings' texts name the configured build: this build's, or another one set.
TEST_F(MainViewModelTest, TheVersionTextsNameTheConfiguredBuild) {
  // Taken from the constant, so the first case still holds when the build number is raised. The
  // version 0.1.0 is written out and has to be changed here along with the launcher's own.
  const std::string own = std::to_string(core::base::LauncherBuild);
  const struct {
    std::optional<std::int32_t> Configured;
    std::string Foot;
    std::string Settings;
  } cases[] = {
      {std::nullopt, "Launcher 0.1.0 (build " + own + ")", "Version 0.1.0 (build " + own + ")"},
      {39, "Launcher 0.1.0 (build 39)", "Version 0.1.0 (build 39)"},
      {1234, "Launcher 0.1.0 (build 1234)", "Version 0.1.0 (build 1234)"},
  };
  // A new model for each case keeps a build number set in one from showing in the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Foot);
    auto model = Make();
    // With no value the setter isn't called at all, which checks the number the model starts with.
    if (c.Configured) model->SetLauncherBuild(*c.Configured);
    EXPECT_EQ(model->property("FootVersion").toString().toStdString(), c.Foot);
    EXPECT_EQ(model->property("LauncherVersion").toString().toStdString(), c.Settings);
  }
}

TEST_F(MainViewModelTest, SignedOutThePlayButtonWaitsAndTheCardShowsTheDefaultSource) {
  auto model = Make();
  model->SetAccount(side_.Account.get());
  // Before the first reading: loading, counted as reachable, no players yet.
  EXPECT_EQ(model->ServerWord(), "LOADING");
  // Loading and reachable hold together here: until a reading says otherwise, the server is not
  // treated as down. The dash for the players keeps a missing number apart from a real count of
  // zero.
  EXPECT_TRUE(model->ServerLoading());
  EXPECT_TRUE(model->Reachable());
  EXPECT_EQ(model->Players(), "\u2013");
  EXPECT_EQ(model->PlateNews(), "No news right now.");

  // The account's start ends signed out here, and only then is the hold text checked. The status
  // reading is a separate matter, which Drain waits for further down.
  Finish(Account().StartAsync());
  EXPECT_EQ(model->PlayHold(), "after you sign in");
  EXPECT_TRUE(model->HasPlayHold());
  EXPECT_FALSE(model->CanPlay());
  EXPECT_FALSE(model->RailReachable());
  EXPECT_TRUE(model->ShowsAccountCard());
  EXPECT_FALSE(model->ShowsGameColumn());
  // The badge reads ALPHA while no server is followed; in the signed-in test it reads LIVE, after
  // the chosen server's channel.
  EXPECT_EQ(model->Badge(), "ALPHA");

  // The source's answer replaces the loading state. UNREACHABLE also sets the danger look and
  // takes back the reachable state assumed at first.
  Drain(*model);
  EXPECT_EQ(model->ServerWord(), "UNREACHABLE");
  EXPECT_TRUE(model->Unreachable());
  EXPECT_TRUE(model->Danger());
  EXPECT_FALSE(model->Reachable());
  EXPECT_FALSE(model->ServerLoading());
  EXPECT_EQ(model->ServerDetail(), model->Shown().Detail());
}

TEST_F(MainViewModelTest, TheFirstReadingIsAnnouncedOnceAfterTheStatusNames) {
  auto model = Make();
  std::vector<std::string> names;
  // Connected before the first reading can be handled, so the list holds the names in the order
  // they were raised.
  model->PropertyChanged.Connect([&](const std::string& name) { names.push_back(name); });
  int before = 0;
  model->OnFirstReading([&] {
    ++before;
    // The card's names came first.
    ASSERT_FALSE(names.empty());
    // NoServer is the last of the status names, so finding it at the back shows that the whole
    // group was raised before this callback ran.
    EXPECT_EQ(names.back(), "NoServer");
  });
  Until([&] { return before == 1; });
  model->Read();  // a second reading raises nothing for the first reading again
  // The condition is never true, so this simply runs the queue for 200 ms. That gives the second
  // reading time to arrive and a wrongly repeated callback time to show.
  invoker_->RunUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(before, 1);
  int after = 0;
  model->OnFirstReading([&] { ++after; });  // added later: at once
  EXPECT_EQ(after, 1);
  const std::vector<std::string> statusNames = {"Reachable",  "IsDown",           "Unreachable",      "Danger",
                                                "Players",    "History",          "ServerDetail",     "PlateNews",
                                                "MinClientVersion", "HasMinClientVersion", "ServerLoading", "ServerWord",
                                                "NoServer"};
  // Guards the iterator arithmetic below: with fewer than 13 names, `names.end() - 13` would point
  // before the start of the vector, which is undefined behaviour.
  ASSERT_GE(names.size(), statusNames.size());
  // Only the last 13 names are compared, because the readings may have been preceded by other
  // announcements.
  EXPECT_EQ(std::vector<std::string>(names.end() - static_cast<std::ptrdiff_t>(statusNames.size()), names.end()),
            statusNames);
}

TEST_F(MainViewModelTest, SignedInTheCardFollowsTheChosenServersOwnStatus) {
  auto model = Make();
  auto servers = Picker(TwoServers());
  // The statuses are handed over before the account and the picker, so they are in place by the
  // time signing in brings servers to follow.
  model->SetStatuses(UpStatuses());
  model->SetAccount(side_.Account.get());
  model->SetServers(servers.get());
  SignIn();
  // Being signed in is not enough: the grants arrive through a read of their own, and until then
  // no server is selected.
  Until([&] { return servers->IsSignedIn() && servers->SelectedServer() != nullptr; });
  ASSERT_TRUE(model->FollowsServers());
  EXPECT_EQ(model->PlayServer(), "Frankfurt");
  EXPECT_EQ(model->ServerTitleName(), "\u00B7 Frankfurt");
  EXPECT_EQ(model->Badge(), "LIVE");
  EXPECT_TRUE(model->RailReachable());
  EXPECT_TRUE(model->ShowsGameColumn());
  EXPECT_FALSE(model->CanPlay());  // no install machinery yet
  EXPECT_EQ(model->PlayHold(), "");

  // Both servers are followed; the chosen one's panel shows, and each row learns its minimum build.
  Until([&] { return model->Shown().HasReading(); });
  invoker_->RunPending();
  EXPECT_EQ(model->ServerWord(), "UP");
  EXPECT_TRUE(model->Reachable());
  EXPECT_FALSE(model->Danger());
  // Compared with the panel that is showing, so the test doesn't depend on the numbers the fake
  // makes up. The next line rules out that both are merely the dash.
  EXPECT_EQ(model->Players(), model->Shown().Players());
  EXPECT_NE(model->Players(), "\u2013");
  EXPECT_EQ(model->History().size(), static_cast<qsizetype>(model->Shown().History().size()));
  EXPECT_NE(model->PlateNews(), "No news right now.");
  EXPECT_TRUE(model->HasMinClientVersion());
  // Virginia's reading arrives independently of Frankfurt's, so it needs its own wait; the row at
  // the back is the one that was not chosen.
  Until([&] { return !servers->ServerRows().back()->MinVersion().empty(); });
  EXPECT_EQ(servers->ServerRows().front()->MinVersion(), model->MinClientVersion());

  // Signing out drops the followed servers and starts the default panel afresh.
  const auto before = model->PlatformPanel();
  Account().SignOutNow();
  Until([&] { return !servers->IsSignedIn(); });
  invoker_->RunPending();
  EXPECT_FALSE(model->FollowsServers());
  // A different panel, not the old one shown again, so a reading from before the sign-in can't
  // reappear as if it were current.
  EXPECT_NE(model->PlatformPanel(), before);
  EXPECT_EQ(model->PlayHold(), "after you sign in");
}

// One way of having no server, with the sentence the card must give for it. `Name` only labels
// failures.
struct NoServerCase {
  const char* Name;
  GrantsReading Reading;
  std::string Detail;
};

TEST_F(MainViewModelTest, WithoutAServerTheCardSaysWhy) {
  AccountGrants none;
  none.Username = "ann";
  // An empty server list and a failed read are told apart. The read's own sentence, "The server
  // didn't answer.", doesn't appear on the card, which points to Settings instead.
  const NoServerCase cases[] = {
      {"grants without servers", GrantsReading{none, false, ""}, "No servers available."},
      {"grants never read", GrantsReading{std::nullopt, false, "The server didn't answer."},
       "Your servers couldn't be loaded. Open Settings to try again."},
  };
  // The account side outlives the loop's models, so only the first round signs in. The second
  // model is handed an account that is already signed in and has to cope with that as well.
  bool signedIn = false;
  for (const NoServerCase& c : cases) {
    auto model = Make();
    auto servers = Picker(c.Reading);
    model->SetStatuses(UpStatuses());
    model->SetAccount(side_.Account.get());
    model->SetServers(servers.get());
    if (!signedIn) {
      SignIn();
      signedIn = true;
    }
    // Also waits for loading to end, since the card can say why there is no server only after the
    // read has answered.
    Until([&] { return servers->IsSignedIn() && !servers->IsLoading(); });
    invoker_->RunPending();
    EXPECT_TRUE(model->NoServer()) << c.Name;
    EXPECT_EQ(model->ServerWord(), "NO SERVER") << c.Name;
    EXPECT_EQ(model->ServerDetail(), c.Detail) << c.Name;
    // Having no server is a state of its own: it excludes reachable, down, unreachable and
    // loading, and the line below excludes the danger look too.
    EXPECT_FALSE(model->Reachable() || model->IsDown() || model->Unreachable() || model->ServerLoading()) << c.Name;
    EXPECT_FALSE(model->Danger()) << c.Name;
    EXPECT_FALSE(model->HasPlayServer()) << c.Name;
    EXPECT_TRUE(model->NeedsServer()) << c.Name;
    // The model passes on the picker's own reason, so the two can't word it differently.
    EXPECT_EQ(model->PlayHold(), servers->PlayHold()) << c.Name;
    EXPECT_FALSE(model->CanPlay()) << c.Name;
  }
}

TEST_F(MainViewModelTest, SigningOutLeavesTheDevicesPageButNoOther) {
  for (const Page page : {Page::Devices, Page::Legal}) {
    // A new account side for each round. The previous round's model is already destroyed here, so
    // none is left holding a pointer to the account being replaced.
    side_ = Compose();
    services_.NextCodeStep();  // an authenticator code counts once
    auto model = Make();
    model->SetAccount(side_.Account.get());
    SignIn();
    model->Show(page);
    // Attached after the page is shown, so it records only what signing out changes.
    tests::PropertyRecorder recorder(model.get());
    Account().SignOutNow();
    Until([&] { return !Account().IsSignedIn(); });
    invoker_->RunPending();
    // From Devices the model goes back to Play and announces IsPlay. From Legal the page stays, so
    // IsPlay must be absent, while the account card changes in both rounds.
    EXPECT_EQ(model->CurrentPage(), page == Page::Devices ? Page::Play : page);
    EXPECT_TRUE(recorder.Names().contains("ShowsAccountCard"));
    EXPECT_EQ(recorder.Names().contains("IsPlay"), page == Page::Devices);
  }
}

TEST_F(MainViewModelTest, ShowingSetupSignedOutRefreshesTheCardsWithoutReadingTheServers) {
  // Counts the grants reads. The picker is otherwise able to give two servers, so a count of 0
  // means it was not asked, not that it had nothing.
  int reads = 0;
  auto model = Make();
  auto servers = std::make_unique<ServersViewModel>(
      invoker_, [&](std::stop_token) { ++reads; return TwoServers(); },
      [](const std::string&) { return std::optional<AccountGrants>(); }, [](const AccountGrants&) { return core::base::Job::Completed(); },
      [](std::optional<std::string>, std::optional<std::string>) { return core::base::Job::Completed(); },
      [](const std::string&) {}, std::nullopt, std::nullopt);
  model->SetAccount(side_.Account.get());
  model->SetServers(servers.get());
  // A card without an offer: a refresh announces its names again.
  PreviousLauncherViewModel previous(nullptr, {}, invoker_);
  int refreshed = 0;
  // A refresh announces several names; counting just one of them makes the count equal the number
  // of refreshes.
  previous.Changed.Connect([&](const std::string& name) {
    if (name == "Line") ++refreshed;
  });
  model->SetPreviousLauncher(&previous);
  Finish(Account().StartAsync());

  tests::PropertyRecorder recorder(model.get());
  model->Show(Page::Setup);
  invoker_->RunPending();
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(refreshed, 1);
  EXPECT_TRUE(model->IsSetup());
  // The whole list in order: the folder answers first, then the page flags. A new announcement on
  // this path has to be added here.
  EXPECT_EQ(recorder.Names(), (QStringList{"CanOpenInstall", "InstallReason", "CanOpenLogs", "LogsReason", "IsPlay",
                                           "IsLogs", "IsDevices", "IsLegal", "IsSetup"}));
  EXPECT_TRUE(model->HasPreviousLauncher());
  model->Show(Page::Setup);  // the same page again still shows and refreshes
  EXPECT_EQ(refreshed, 2);
}

TEST_F(MainViewModelTest, HeldLaunchOptionsShowTrimmedUnderThePlayButton) {
  // Tabs and spaces at both ends go, while the space between the two options stays.
  loaded_.Settings.LaunchOptions = " \t--windowed --fps=60\t  ";
  auto model = Make();
  EXPECT_TRUE(model->HasPlayOptions());
  EXPECT_EQ(model->PlayOptions(), "launch options: --windowed --fps=60");
  // Changed on the same model without telling it: the text is worked out on each call. Options
  // made up of nothing but white space count as none.
  loaded_.Settings.LaunchOptions = " \t ";
  EXPECT_FALSE(model->HasPlayOptions());
  EXPECT_EQ(model->PlayOptions(), "");
}

TEST_F(MainViewModelTest, TheCheckoutBannerSaysWhatPlayDoes) {
  auto model = Make();
  EXPECT_FALSE(model->HasCheckoutBanner());
  EXPECT_EQ(model->CheckoutBanner(), "");
  EXPECT_TRUE(model->ShowsInstallLocation());
  tests::PropertyRecorder recorder(model.get());
  // With an executable named, the banner gives both paths and the install parts of the page
  // disappear.
  model->SetCheckout(core::launch::CheckoutMode{"/src/velkorand", "/opt/godot", std::nullopt});
  EXPECT_EQ(model->CheckoutBanner(),
            "CHECKOUT MODE: playing /src/velkorand with /opt/godot. Nothing is installed or updated.");
  EXPECT_FALSE(model->ShowsInstallLocation());
  EXPECT_FALSE(model->ShowsInstallRows());
  EXPECT_EQ(recorder.Names(), (QStringList{"HasCheckoutBanner", "CheckoutBanner", "ShowsInstallRows",
                                           "ShowsInstallLocation"}));
  // Without an executable the banner gives the reason and says that Play is off; the checkout's
  // path is left out.
  model->SetCheckout(core::launch::CheckoutMode{"/src/velkorand", std::nullopt, "No Godot executable is named."});
  EXPECT_EQ(model->CheckoutBanner(), "CHECKOUT MODE: No Godot executable is named. Play is off.");
}

TEST_F(MainViewModelTest, AFolderThatCantBeOpenedLeavesItsSentenceUntilTheNextOpening) {
  tests::TempHome home;
  // The folder is only named here, not made, so the page starts with its reason for not opening
  // it.
  loaded_.Settings.DataRoot = (home.Root() / "game").string();
  auto model = Make();
  EXPECT_FALSE(model->CanOpenInstall());
  EXPECT_EQ(model->InstallReason(), "Not created yet");
  std::filesystem::create_directories(home.Root() / "game");
  // Attached after the folder is made, so the list below holds only what the opening itself
  // raises.
  tests::PropertyRecorder recorder(model.get());

  openAnswer_ = "Couldn't open " + model->InstallPath() + ": no file manager";
  model->OpenInstall()->Execute();
  EXPECT_EQ(opened_, std::vector<std::string>{model->InstallPath()});
  EXPECT_TRUE(model->HasOpenError());
  EXPECT_EQ(model->OpenError(), openAnswer_);
  EXPECT_TRUE(model->CanOpenInstall());  // asked again after the opening
  // The error's names come first, then both folders' answers, although only one folder was opened.
  EXPECT_EQ(recorder.Names(), (QStringList{"OpenError", "HasOpenError", "CanOpenInstall", "InstallReason",
                                           "CanOpenLogs", "LogsReason"}));
  // An empty answer means success, and a success with the logs folder also clears the sentence
  // left by the install folder.
  openAnswer_.clear();
  model->OpenLogs()->Execute();
  EXPECT_FALSE(model->HasOpenError());
  EXPECT_EQ(opened_.back(), model->LogsPath());
}

TEST_F(MainViewModelTest, TheSettingsPageShowsTheDefaultRootWhenTheSettingNamesHomeOrAbove) {
  const std::string home = core::files::LauncherPaths::HomeFolder();
  // Each of these falls back to the default: home, home with a trailing slash, the file system's
  // root above it, an empty setting and a relative path.
  for (const std::string& root : {home, home + "/", std::string("/"), std::string(""), std::string("relative/game")}) {
    loaded_.Settings.DataRoot = root;
    EXPECT_EQ(Make()->InstallPath(), paths_.DefaultDataRoot) << root;
    EXPECT_EQ(loaded_.Settings.DataRoot, root) << "the setting itself stays as the user wrote it";
  }
  // A folder below home is accepted and shown exactly as written, which marks the edge of the
  // rule.
  loaded_.Settings.DataRoot = home + "/games/velkorand";
  EXPECT_EQ(Make()->InstallPath(), home + "/games/velkorand");
}

TEST_F(MainViewModelTest, ShowingTheSettingsPageAsksAgainWhetherTheFoldersExist) {
  tests::TempHome home;
  loaded_.Settings.DataRoot = (home.Root() / "game").string();
  auto model = Make();
  EXPECT_FALSE(model->CanOpenInstall());
  // The first install makes the folder while another page shows.
  std::filesystem::create_directories(home.Root() / "game");
  // Nothing tells the model that the folder has appeared. The names recorded from here on show
  // that opening the page is what makes it ask again.
  tests::PropertyRecorder recorder(model.get());
  model->ShowSetup()->Execute();
  EXPECT_TRUE(recorder.Names().contains("CanOpenInstall"));
  EXPECT_TRUE(recorder.Names().contains("InstallReason"));
  EXPECT_TRUE(model->CanOpenInstall());
  EXPECT_EQ(model->InstallReason(), "");
}

TEST(MainViewModelFolderTest, StartingTheFileManagerReportsAFailureAsASentence) {
  tests::TempHome home;
  const std::filesystem::path bin = home.Path("bin/x").parent_path();
  const char* path = std::getenv("PATH");
  // Copied before PATH is changed, because the pointer from getenv may no longer be valid after a
  // setenv.
  const std::string saved = path != nullptr ? path : "";
  ::setenv("PATH", bin.c_str(), 1);
  // PATH now holds only the empty bin folder, so no opener installed on the machine can be found
  // and the start has to fail.
  const std::string failed = MainViewModel::StartFolder("/tmp");
  {
    // The inner block closes the stream, so the script is completely written before it is run.
    std::ofstream opener(bin / "xdg-open");
    opener << "#!/bin/sh\nexit 0\n";
  }
  // A file made by ofstream has no execute permission, and without it the opener couldn't be
  // started.
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string started = MainViewModel::StartFolder("/tmp");
  ::setenv("PATH", saved.c_str(), 1);
  // `rfind` from position 0 tests for a prefix; the rest of the sentence is left open, as it
  // depends on the system's error text.
  EXPECT_EQ(failed.rfind("Couldn't open /tmp: ", 0), 0u) << failed;
  EXPECT_EQ(started, "");
}

}  // namespace
}  // namespace velkorand::launcher
