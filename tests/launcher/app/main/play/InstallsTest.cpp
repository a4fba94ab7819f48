// The install and play wiring: the account side composed against the local account stand-in, a
// real install flow over a scripted engine, and the picker over grants the test hands it; the
// test's thread plays the UI thread.
#include "launcher/app/compose/Installs.h"

#include <gtest/gtest.h>
#include <sys/personality.h>
#include <sys/utsname.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/app/compose/InstallSwitches.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/launch/PlayFlow.h"
#include "launcher/core/updates/ManifestAcceptance.h"
#include "tests/launcher/app/account/AccountSideFixture.h"
#include "tests/launcher/app/main/play/PlaySteps.h"
#include "tests/launcher/core/install/ScriptedEngine.h"
#include "tests/support/TempHome.h"
#include "tests/support/qt/GuiTestApp.h"

namespace velkorand::launcher {
namespace {

using core::account::AccountGrants;
using core::account::Channel;
using core::account::GrantedChannel;
using core::account::GrantedServer;
using core::account::GrantsReading;
using core::install::InstallFlow;
using core::install::InstallState;
using core::install::testing::Kind;
using core::install::testing::Outcome;
using core::install::testing::ScriptedEngine;
using core::install::testing::Step;
using core::updates::InstallResult;

constexpr const char* kInstalled = "0.42.1~a1b2";

using playsteps::Answer;
using playsteps::Holding;

class InstallsTest : public AccountSideFixture {
 protected:
  void SetUp() override {
    tests::GuiTestApp();
    AccountSideFixture::SetUp();
  }
  // The flow's work posts to the test's UI thread: it ends before the thread does.
  void TearDown() override {
    for (const auto& flow : {flow_, other_}) {
      if (!flow) continue;
      std::shared_future<bool> stopped = flow->StopAllAsync();
      invoker_->RunUntil([&] { return stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    }
  }

  // An install panel over the scripted engine, with no game to play.
  std::unique_ptr<InstallViewModel> Panel() {
    flow_ = InstallFlow::Create(engine_, kInstalled, [] { return std::chrono::steady_clock::time_point(); }, invoker_);
    return std::make_unique<InstallViewModel>(flow_, nullptr);
  }

  // A picker whose reads answer the grants of two channels and one server; counts its reads.
  std::unique_ptr<ServersViewModel> Picker() {
    AccountGrants grants;
    grants.Username = "ann";
    grants.Channels = {GrantedChannel{Channel::Beta, services_.DownloadsOrigin()},
                       GrantedChannel{Channel::Live, services_.DownloadsOrigin()}};
    grants.Servers = {GrantedServer{"eu-1", "Frankfurt", services_.PlatformOrigin(0), {Channel::Beta, Channel::Live}}};
    return std::make_unique<ServersViewModel>(
        invoker_,
        [this, grants](std::stop_token) {
          ++reads_;
          return GrantsReading{grants, false, ""};
        },
        [](const std::string&) { return std::optional<AccountGrants>(); }, [](const AccountGrants&) { return core::base::Job::Completed(); },
        [](std::optional<std::string>, std::optional<std::string>) { return core::base::Job::Completed(); },
        [](const std::string&) {}, std::nullopt, std::nullopt);
  }

  // The start function: counts the sign-ins it is called for, and starts the check.
  Installs::StartFunction CountingStart() {
    return [this](InstallViewModel& install) {
      ++starts_;
      return Installs::StartAsync(install, std::nullopt, invoker_);
    };
  }

  ChannelItem* Row(ServersViewModel& servers, Channel channel) {
    for (ChannelItem* row : servers.ChannelRows()) {
      if (row->Channel() == channel) return row;
    }
    return nullptr;
  }

  std::shared_ptr<ScriptedEngine> engine_ = std::make_shared<ScriptedEngine>();
  std::shared_ptr<InstallFlow> flow_;
  std::shared_ptr<InstallFlow> other_;
  std::atomic<int> reads_{0};
  int starts_ = 0;
};

TEST_F(InstallsTest, ASignInStartsOneCheckAndRepeatedNamesStartNothing) {
  auto install = Panel();
  Installs::FollowAccount(*install, Account(), side_.DownloadCredential, CountingStart(), side_.Reports);
  EXPECT_EQ(starts_, 0);  // restoring counts as signed out
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, kInstalled, "0.42.1")));
  SignIn();
  Until([&] { return !flow_->IsRunning() && flow_->State() == InstallState::UpToDate; });
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(engine_->Runs(Kind::Check), 1);

  // The same values announced again start nothing.
  Account().PropertyChanged.Emit("IsRestoring");
  Account().PropertyChanged.Emit("IsSignedIn");
  invoker_->RunPending();
  EXPECT_EQ(starts_, 1);
  EXPECT_EQ(engine_->Runs(Kind::Check), 1);
}

TEST_F(InstallsTest, SigningOutStopsTheDownloadAndShowsTheSignedOutPanel) {
  auto install = Panel();
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpdateAvailable, kInstalled, "0.43.0")));
  engine_->Queue(Kind::Update, Holding());
  Installs::FollowAccount(*install, Account(), side_.DownloadCredential, CountingStart(), side_.Reports);
  SignIn();
  Until([&] { return engine_->Holding() == 1; });
  ASSERT_TRUE(flow_->IsRunning());

  Account().SignOutNow();
  Until([&] { return !flow_->IsRunning(); });
  invoker_->RunPending();
  EXPECT_EQ(flow_->State(), InstallState::NoDownloadToken);
  EXPECT_EQ(flow_->TokenProblemKind(), core::updates::TokenProblem::SignedOut);
  EXPECT_EQ(install->Message().toStdString(),
            "Sign in to download the game. Version 0.42.1 is installed and can still be started.");
  EXPECT_EQ(install->Title(), "SIGN IN TO DOWNLOAD");
  EXPECT_EQ(side_.DownloadCredential->Problem().Kind, core::updates::TokenProblem::None);  // cleared
}

TEST_F(InstallsTest, ANewChannelIsCheckedOnceTheRunUnderWayHasEnded) {
  auto install = Panel();
  auto servers = Picker();
  int checks = 0;
  Installs::FollowChannel(*flow_, *servers, [&] {
    ++checks;
    flow_->CheckAsync();
  });
  Finish(servers->SignedInAsync("ann"));
  Until([&] { return servers->SelectedChannel() != nullptr; });
  const int afterSignIn = checks;  // the picker's first channel counts as a change
  EXPECT_EQ(afterSignIn, 1);
  // That check has ended (on a loaded machine its end may not have reached the UI thread yet,
  // and a check asked for while it runs is not started).
  Until([&] { return !flow_->IsRunning(); });

  // A run holds: the change waits for its end.
  engine_->Queue(Kind::Check, Holding());
  engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, kInstalled, "0.42.1")));
  flow_->CheckAsync();
  Until([&] { return engine_->Holding() == 1; });
  const Channel other = servers->SelectedChannel()->Channel() == Channel::Live ? Channel::Beta : Channel::Live;
  servers->SetSelectedChannel(Row(*servers, other));
  invoker_->RunPending();
  EXPECT_EQ(checks, afterSignIn);
  engine_->Release();
  Until([&] { return checks == afterSignIn + 1; });
  Until([&] { return !flow_->IsRunning(); });

  // The downloads server refuses the channel: marked unavailable, the same channel isn't checked again.
  servers->MarkUnavailable(other, servers->Grants(), servers->SignInGeneration());
  invoker_->RunPending();
  ASSERT_TRUE(servers->ChannelUnavailable());
  EXPECT_EQ(checks, afterSignIn + 1);
}

// A sign-in's check runs while the account's first channel arrives: when that run read the new
// channel it is checked already; when it read none (or the channel before), the new one is checked.
TEST_F(InstallsTest, AChannelThatArrivesDuringARunIsCheckedOnlyWhenTheRunDidNotReadIt) {
  struct Case {
    const char* name;
    bool readAfterArrival;
    int checksAfterRun;
  };
  for (const Case& c : {Case{"read after the channel arrived", true, 0}, Case{"read before it arrived", false, 1}}) {
    SCOPED_TRACE(c.name);
    engine_ = std::make_shared<ScriptedEngine>();
    auto install = Panel();
    auto servers = Picker();
    auto reads = std::make_shared<Installs::ChannelReads>();
    const Installs::ChannelFunction channel = reads->Recording([&] { return servers->Downloads(); });
    int checks = 0;
    Installs::FollowChannel(*flow_, *servers, [&] {
      ++checks;
      flow_->CheckAsync();
    }, reads);

    engine_->Queue(Kind::Check, Holding());
    engine_->Queue(Kind::Check, Answer(Outcome(InstallResult::UpToDate, kInstalled, "0.42.1")));
    flow_->CheckAsync();
    Until([&] { return engine_->Holding() == 1; });
    if (!c.readAfterArrival) {
      EXPECT_EQ(channel(), std::nullopt);
    }
    Finish(servers->SignedInAsync("ann"));
    Until([&] { return servers->SelectedChannel() != nullptr; });
    EXPECT_EQ(checks, 0);  // postponed: a run is under way
    if (c.readAfterArrival) {
      EXPECT_EQ(channel(), servers->Downloads());
    }
    engine_->Release();
    Until([&] { return !flow_->IsRunning(); });
    invoker_->RunPending();
    EXPECT_EQ(checks, c.checksAfterRun);
    Until([&] { return !flow_->IsRunning(); });
    std::shared_future<bool> stopped = flow_->StopAllAsync();
    invoker_->RunUntil([&] { return stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  }
}

TEST_F(InstallsTest, ARedeemedCodeDropsTheTokensAndReadsTheServersOnlyWhenSignedIn) {
  auto servers = Picker();
  Finish(Installs::GrantsChangedAsync(*side_.DownloadCredential, *servers));
  EXPECT_EQ(reads_, 0);
  Finish(servers->SignedInAsync("ann"));
  const int before = reads_;
  Finish(Installs::GrantsChangedAsync(*side_.DownloadCredential, *servers));
  EXPECT_EQ(reads_, before + 1);
}

TEST_F(InstallsTest, TheRefusalReadsTheChannelsAgainAndMarksTheRefusedOne) {
  auto servers = Picker();
  Finish(servers->SignedInAsync("ann"));
  const core::updates::ChannelRefusal refusal = Installs::Refusal(*servers, invoker_);
  const Channel selected = servers->SelectedChannel()->Channel();
  const int before = reads_;

  // The installer asks from its run thread while the UI thread keeps running.
  std::optional<core::updates::Reselection> answer;
  core::base::Job asked = core::base::Job::Start("refusal", [&] { answer = refusal.ReselectAsync({}); });
  Finish(asked);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(reads_, before + 1);
  ASSERT_TRUE(answer->Selected.has_value());
  EXPECT_EQ(answer->Selected->Channel, selected);
  EXPECT_FALSE(refusal.IsUnavailable(selected));

  core::base::Job marked = core::base::Job::Start("mark", [&] { answer->MarkUnavailableAsync(selected, {}); });
  Finish(marked);
  EXPECT_TRUE(refusal.IsUnavailable(selected));
  EXPECT_TRUE(servers->ChannelUnavailable());
}

TEST_F(InstallsTest, WithoutALauncherFolderTheRestartSaysWhyAndStaysOpen) {
  const core::packaging::RestartResult result = Installs::Restart(std::nullopt, [] {}, [] {
    return core::instance::LockAttempt{};
  });
  EXPECT_EQ(result.Outcome, core::packaging::RestartOutcome::StayedOpen);
  EXPECT_EQ(result.Reason, "no launcher directory");
}

TEST_F(InstallsTest, TheFakeDownloadingScenarioChecksThenUpdatesAfterTheSignIn) {
  tests::TempHome home;
  core::files::LauncherPaths paths = core::files::LauncherPaths::Current();
  paths.DefaultDataRoot = home.Path("game").string();
  core::files::LoadedSettings settings;
  Installs::Process process;
  process.Invoker = invoker_;
  process.Fake = "downloading";
  Installs installs;
  InstallViewModel* install = &installs.Create(paths, settings, side_.DownloadCredential, {}, {}, {}, side_.Reports,
                                               process);
  ASSERT_EQ(installs.Model(), install);
  other_ = install->SharedFlow();
  Installs::FollowAccount(*install, Account(), side_.DownloadCredential,
                          [this](InstallViewModel& model) { return Installs::StartAsync(model, "downloading", invoker_); },
                          side_.Reports);
  SignIn();
  // The scripted engine finds nothing installed, then downloads and holds.
  Until([&] { return install->Flow().State() == InstallState::Working && install->ShowsPips(); });
  EXPECT_TRUE(install->Title().startsWith("INSTALLING"));
  EXPECT_TRUE(install->CanCancel());
  EXPECT_FALSE(install->CanPlay());  // nothing installed to play
  install->Cancel()->Execute();
  Until([&] { return !install->Flow().IsRunning(); });
}

// The uninstall asks on its worker whether a game runs: the answer comes from what the machinery
// published, so it is false before the machinery exists and once it is gone.
TEST_F(InstallsTest, WhetherAGameRunsIsAnsweredOnAnyThreadFromWhatTheMachineryPublished) {
  tests::TempHome home;
  core::files::LauncherPaths paths = core::files::LauncherPaths::Current();
  paths.DefaultDataRoot = home.Path("game").string();
  core::files::LoadedSettings settings;
  Installs::Process process;
  process.Invoker = invoker_;
  process.Fake = "notinstalled";
  auto installs = std::make_unique<Installs>();
  const std::function<bool()> running = installs->GameRunning();
  const auto askElsewhere = [&running] {
    bool answer = true;
    std::thread worker([&] { answer = running(); });
    worker.join();
    return answer;
  };
  EXPECT_FALSE(askElsewhere()) << "no machinery yet";

  InstallViewModel& install = installs->Create(paths, settings, nullptr, {}, {}, {}, nullptr, process);
  EXPECT_FALSE(askElsewhere()) << "no game started";
  auto game = std::make_shared<std::atomic<bool>>(true);
  install.Flow().SetGameRunning([game] { return game->load(); });
  EXPECT_TRUE(askElsewhere());

  installs.reset();
  EXPECT_FALSE(askElsewhere()) << "the machinery is gone";
}

// Composed and followed as the window does it, with a channel check that holds the flow: once the
// panel and the picker are gone, nothing of the machinery may keep the flow alive.
TEST_F(InstallsTest, TheMachineryEndsWithThePanelAndThePickerThatFollowIt) {
  tests::TempHome home;
  core::files::LauncherPaths paths = core::files::LauncherPaths::Current();
  paths.DefaultDataRoot = home.Path("game").string();
  paths.Settings = home.Path("settings").string();
  core::files::LoadedSettings settings;
  Installs::Process process;
  process.Invoker = invoker_;
  auto servers = Picker();
  auto installs = std::make_unique<Installs>();
  InstallViewModel* install = &installs->Create(paths, settings, side_.DownloadCredential, {},
                                                [picker = servers.get()] { return picker->Downloads(); },
                                                Installs::Refusal(*servers, invoker_), side_.Reports, process);
  const std::weak_ptr<InstallFlow> flow = install->SharedFlow();
  Installs::FollowAccount(*install, Account(), side_.DownloadCredential, CountingStart(), side_.Reports);
  Installs::FollowChannel(install->Flow(), *servers, [held = install->SharedFlow()] { (void)held->CheckAsync(); });
  // Every follower has heard the flow once.
  install->Flow().ShowSignedOut();
  invoker_->RunPending();
  ASSERT_EQ(install->Flow().State(), InstallState::NoDownloadToken);

  installs.reset();
  servers.reset();
  invoker_->RunPending();
  EXPECT_TRUE(flow.expired());
}

// The platform id names the machine the system runs on, whatever this program was built for: the
// calling thread is made to see a 32-bit system (as a 32-bit kernel would answer), which a 64-bit
// program has no other way to meet here.
TEST(InstallsPlatformTest, ThePlatformIdFollowsTheSystemsArchitecture) {
  EXPECT_EQ(Installs::PlatformId(), core::updates::ManifestAcceptance::PlatformId(
                                        core::files::LauncherPaths::CurrentOs,
                                        core::updates::ManifestAcceptance::OsArchitecture())
                                        .value_or("unsupported"));
  const int before = ::personality(0xffffffff);
  ASSERT_GE(before, 0);
  ASSERT_GE(::personality(PER_LINUX32), 0);
  utsname name{};
  ::uname(&name);
  const std::string machine = name.machine;
  const std::string id = Installs::PlatformId();
  ::personality(static_cast<unsigned long>(before));
  ASSERT_TRUE(machine == "i686" || machine.starts_with("armv")) << machine;
  EXPECT_EQ(id, "unsupported");
}

// The installer holds manifests to the configured build's minimum: this build's unless another
// is given.
TEST(InstallsEngineTest, TheInstallerHoldsManifestsToTheConfiguredBuild) {
  tests::TempHome home;
  const core::files::LauncherPaths paths = core::files::LauncherPaths::Current();
  core::files::LoadedSettings settings;
  const core::updates::GameRoot root((home.Root() / "game").string());
  auto runner = std::make_shared<core::launch::GameRunner>(
      root, Installs::LaunchSettingsFor("linux-x64", {}, settings), [](std::string_view) {},
      (home.Root() / "running-games").string());
  EXPECT_EQ(Installs::Engine(root, paths, nullptr, {}, {}, "linux-x64", runner, nullptr)->Options().LauncherBuild,
            core::base::LauncherBuild);
  EXPECT_EQ(Installs::Engine(root, paths, nullptr, {}, {}, "linux-x64", runner, nullptr, 39)->Options().LauncherBuild,
            39);
}

TEST(InstallSwitchesTest, TheFakeScenarioIsTheVariablesValueWhenNotEmpty) {
  const auto with = [](std::optional<std::string> value) {
    return [value](std::string_view name) {
      return name == InstallSwitches::FakeVariable ? value : std::optional<std::string>();
    };
  };
  EXPECT_EQ(InstallSwitches::Fake(with(std::nullopt)), std::nullopt);
  EXPECT_EQ(InstallSwitches::Fake(with("")), std::nullopt);
  EXPECT_EQ(InstallSwitches::Fake(with("downloading")), "downloading");
}

TEST(InstallsCheckoutTest, ReadingTheCheckoutModeSaysWhatPlayWillDo) {
  tests::TempHome home;
  for (const char* file : {"src/velkorand/game/Velkorand.csproj", "src/velkorand/game/project.godot"}) {
    std::ofstream(home.Path(file)) << "";
  }
  const std::filesystem::path godot = home.Path("bin/godot");
  std::ofstream(godot) << "#!/bin/sh\n";
  std::filesystem::permissions(godot, std::filesystem::perms::owner_all);
  const std::string root = (home.Root() / "src/velkorand").string();

  struct Case {
    const char* Name;
    std::vector<std::string> Arguments;
    bool Mode;
    std::string LinePrefix;
  };
  const Case cases[] = {
      {"not asked for", {}, false, ""},
      {"ready", {"--game-checkout=" + root, "--godot=" + godot.string()}, true,
       "[LAUNCHER] checkout mode: " + root + " with " + godot.string()},
      {"no Godot", {"--game-checkout=" + root}, true, "[LAUNCHER] checkout mode, Play off: "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    const auto mode = Installs::ReadCheckout(
        c.Arguments, [](std::string_view) { return std::optional<std::string>(); },
        [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(mode.has_value(), c.Mode) << c.Name;
    if (!c.Mode) {
      EXPECT_TRUE(lines.empty()) << c.Name;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.Name;
    EXPECT_EQ(lines[0].rfind(c.LinePrefix, 0), 0u) << c.Name << ": " << lines[0];
  }
}

}  // namespace
}  // namespace velkorand::launcher
