// The game installer against the local stand-ins, as the launcher runs it: the release is packed
// by the release packer, the download token comes from the account stand-in through the session
// keeper and the download credential, and the downloads stand-in serves the signed manifest and
// the blobs over HTTPS on loopback.
#include "launcher/core/updates/GameInstaller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/install/InstallFlow.h"
#include "launcher/core/account/SecretSessionStore.h"
#include "launcher/core/account/SessionKeeper.h"
#include "launcher/core/account/SessionStores.h"
#include "launcher/core/account/UnixFileSecret.h"
#include "launcher/core/updates/AccountDownloadCredential.h"
#include "launcher/core/updates/BuiltInKeys.h"
#include "launcher/core/updates/ManifestAcceptance.h"
#include "tests/support/LocalServices.h"
#include "tests/support/ManualInvoker.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::updates {
namespace {

namespace fs = std::filesystem;

// Members are built in the order they are declared, and later ones use earlier ones: home_ gives
// the paths, services_ the handlers and clock, client_ feeds keeper_, and both feed credential_.
// Reordering them would read members not yet built. The installer is declared last, so it is
// destroyed before everything it refers to.
class GameInstallerServicesTest : public ::testing::Test {
 protected:
  // The order matters: the game folder is complete before it is packed, and the account is signed
  // in before a run needs a download token.
  void SetUp() override {
    fs::create_directories(game_ / "data");
    std::ofstream(game_ / "velkorand-stand-in-game") << "#!/bin/sh\necho game\n";
    fs::permissions(game_ / "velkorand-stand-in-game", fs::perms::owner_exec, fs::perm_options::add);
    // 5000 + 3 = 5003 bytes, the length the repair test writes back as damage.
    std::ofstream(game_ / "data/world.pck") << std::string(5000, 'w') + "end";
    // The target is relative to the link's own folder, so the link also works after installation,
    // and the test expects this same text back.
    fs::create_symlink("data/world.pck", game_ / "world");
    services_.PackGame(game_, "0.2.0");

    // Stops the set-up when the sign-in fails, so a test isn't left to fail later for lack of a
    // token.
    ASSERT_EQ(keeper_->AdoptAsync(services_.SignInDemo(*client_), services_.Demo().Email, false, {}).State,
              account::KeeperState::SignedIn);

    auto credential = std::make_shared<AccountDownloadCredential::OriginCredential>(credential_,
                                                                                    services_.DownloadsOrigin());
    downloads_ = std::make_shared<DownloadsClient>(services_.DownloadsOrigin(), 38, credential,
                                                   services_.DownloadsHandler(), log_.Sink(), mono_);
    fs::create_directories(home_.Root() / "settings");
    // The source is a function that the installer calls, not a fixed value. It captures this
    // fixture, so the installer must not outlive it. No launcher stager is passed.
    installer_ = std::make_unique<GameInstaller>(
        GameRoot(root_.string()), [this] { return std::optional<InstallSource>(InstallSource{downloads_, "live", {}}); },
        std::make_shared<SequenceStore>((home_.Root() / "settings").string()),
        InstallOptions{Platform(), 38, BuiltInKeys::Release()}, services_.Clock().Function(), nullptr);
  }

  // Takes the platform from the machine's own architecture, with linux-x64 as the fallback when it
  // has no identifier.
  static std::string Platform() {
    return ManifestAcceptance::PlatformId(2, ManifestAcceptance::OsArchitecture()).value_or("linux-x64");
  }
  // Opens the game root anew on each call, so the answer comes from the pointer on disk and not
  // from anything the installer remembers. It is empty when there is no such pointer.
  std::optional<std::string> Current() const { return GameRoot(root_.string()).TryReadPointer("current").Folder; }
  std::optional<std::string> Previous() const { return GameRoot(root_.string()).TryReadPointer("previous").Folder; }

  tests::TempHome home_;
  tests::LocalServices services_;
  tests::LogLines log_;
  fs::path game_ = home_.Root() / "source";
  fs::path root_ = home_.Root() / "game";
  account::TokenLife::MonoClock mono_ = [this] { return services_.Clock().Now().time_since_epoch(); };
  std::shared_ptr<account::AccountClient> client_ = std::make_shared<account::AccountClient>(
      services_.AccountHandler(), services_.AccountOrigin(), 38, log_.Sink(), services_.Clock().Function());
  // The session is kept in a file under the temporary home, so a run of the tests doesn't touch a
  // real launcher's session.
  std::shared_ptr<account::SessionKeeper> keeper_ = std::make_shared<account::SessionKeeper>(
      client_,
      std::make_shared<account::SecretSessionStore>(std::make_shared<account::UnixFileSecret>(
          (home_.ConfigHome() / "velkorand-launcher").string(), account::SessionStores::Item)),
      services_.Clock().Function(), mono_);
  std::shared_ptr<AccountDownloadCredential> credential_ =
      std::make_shared<AccountDownloadCredential>(keeper_, client_, services_.Clock().Function(), mono_);
  // Filled in by SetUp, because they need the signed-in session and the credential built for the
  // downloads origin.
  std::shared_ptr<DownloadsClient> downloads_;
  std::unique_ptr<GameInstaller> installer_;
};

// Three runs over one folder: an install, an update that finds nothing to do, and a repair. The
// counts taken after the first run show what the second one costs.
TEST_F(GameInstallerServicesTest, InstallsOnceAndRepairsFromTheLocalDownloadsService) {
  const InstallOutcome installed = installer_->UpdateAsync({}, {});
  ASSERT_EQ(installed.Result, InstallResult::Installed) << installed.Reason.value_or("");
  const fs::path version = root_ / "versions/0.2.0";
  EXPECT_EQ(Current(), "0.2.0");
  EXPECT_EQ(tests::ReadFile(version / "velkorand-stand-in-game"), "#!/bin/sh\necho game\n");
  // The source file was only given execute permission for its owner, yet it is installed as 0755.
  EXPECT_EQ(tests::ModeOf(version / "velkorand-stand-in-game"), 0755u);
  EXPECT_EQ(tests::ModeOf(version / "data/world.pck"), 0644u);
  EXPECT_EQ(fs::read_symlink(version / "world"), "data/world.pck");
  const int manifests = services_.Downloads().Served("manifest");
  const int blobs = services_.Downloads().Served("blob");

  EXPECT_EQ(installer_->UpdateAsync({}, {}).Result, InstallResult::UpToDate);
  // One manifest request is enough to find the game up to date, and no blob is requested.
  EXPECT_EQ(services_.Downloads().Served("manifest"), manifests + 1);
  EXPECT_EQ(services_.Downloads().Served("blob"), blobs);

  // Same length as the original 5000 + 3 bytes, so a check of sizes alone would miss the damage.
  tests::WriteFile(version / "data/world.pck", std::string(5003, 'x'));
  const InstallOutcome repaired = installer_->RepairAsync({}, {});
  EXPECT_EQ(repaired.Result, InstallResult::Repaired) << repaired.Reason.value_or("");
  EXPECT_EQ(repaired.Damaged, (std::vector<std::string>{"data/world.pck"}));
  EXPECT_EQ(Current(), "0.2.0~1");
  EXPECT_EQ(Previous(), std::nullopt) << "the damaged folder is not offered as the previous version";
  EXPECT_EQ(tests::ReadFile(root_ / "versions/0.2.0~1/data/world.pck"), std::string(5000, 'w') + "end");
}

TEST_F(GameInstallerServicesTest, TheInstallPanelFollowsARealUpdateFromCheckingToUpToDate) {
  ASSERT_EQ(installer_->UpdateAsync({}, {}).Result, InstallResult::Installed);
  // The added 20000 bytes are in no installed file, so the update has something to download and
  // the panel has a download phase to show.
  std::ofstream(game_ / "data/world.pck", std::ios::app) << std::string(20000, 'n');
  services_.PackGame(game_, "0.3.0");

  using install::InstallFlow;
  using install::InstallState;
  // Work queued for the interface runs on the test's own thread, while RunUntil is pumping it.
  std::shared_ptr<tests::ManualInvoker> ui = std::make_shared<tests::ManualInvoker>();
  tests::FakeSteadyClock steady;
  // The installer is the fixture's; the flow only borrows it.
  const std::shared_ptr<IGameInstall> engine(installer_.get(), [](IGameInstall*) {});
  auto flow = InstallFlow::Create(engine, Current(), steady.Function(), ui);
  std::vector<InstallState> states;
  bool downloading = false;
  // Changes can be raised without a new state, so equal neighbours are kept once. The download is
  // noted here because it is a passing condition that can't be read after the run.
  flow->Changed().Connect([&] {
    if (states.empty() || states.back() != flow->State()) states.push_back(flow->State());
    if (flow->State() == InstallState::Working && !flow->Verifying() && flow->ShowsBytes()) downloading = true;
  });
  std::vector<RunEnd> ends;
  flow->SetHandoff([&](const RunEnd& end) { ends.push_back(end); });

  // One call covers two runs: the check finds 0.3.0 and the flow goes on to install it, which is
  // why two run ends are expected below.
  const base::Job run = flow->CheckAsync();
  // Pumps the queue until the job is done, for at most 60 seconds. Calling Wait first would block
  // the thread that has to run the queued work.
  ASSERT_TRUE(ui->RunUntil([&] { return run.Done(); }, std::chrono::seconds(60)));
  run.Wait();

  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), InstallState::Checking);
  // The states are searched for, not compared as a whole list, so extra steps between them don't
  // fail the test.
  EXPECT_NE(std::find(states.begin(), states.end(), InstallState::UpdateAvailable), states.end());
  EXPECT_NE(std::find(states.begin(), states.end(), InstallState::Working), states.end());
  EXPECT_TRUE(downloading) << "the download phase was shown";
  EXPECT_EQ(flow->State(), InstallState::UpToDate) << flow->Message();
  EXPECT_FALSE(flow->Busy());
  EXPECT_TRUE(flow->Completed());
  EXPECT_EQ(flow->Title(), "VELKORAND 0.3.0");
  // Finding the text at position 0 means the message starts with it; the rest, which depends on
  // the time, is left unchecked.
  EXPECT_EQ(flow->Message().rfind("Update completed at ", 0), 0u) << flow->Message();
  EXPECT_EQ(Current(), "0.3.0");
  // Must hold before the two elements are read by index.
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].Run, RunKind::Check);
  EXPECT_EQ(ends[1].Run, RunKind::Update);
  ASSERT_TRUE(ends[1].Facts);
  EXPECT_EQ(ends[1].Facts->FromVersion, "0.2.0");
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
