// The game installer against the local stand-ins, as the launcher runs it: the release is packed
// by the release packer, the download token comes from the account stand-in through the session
// keeper and the download credential, and the downloads stand-in serves the signed manifest and
// the blobs over HTTPS on loopback.
#include "launcher/core/updates/GameInstaller.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/SecretSessionStore.h"
#include "launcher/core/account/SessionKeeper.h"
#include "launcher/core/account/SessionStores.h"
#include "launcher/core/account/UnixFileSecret.h"
#include "launcher/core/updates/AccountDownloadCredential.h"
#include "launcher/core/updates/BuiltInKeys.h"
#include "launcher/core/updates/ManifestAcceptance.h"
#include "tests/support/LocalServices.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::updates {
namespace {

namespace fs = std::filesystem;

class GameInstallerServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(game_ / "data");
    std::ofstream(game_ / "velkorand-stand-in-game") << "#!/bin/sh\necho game\n";
    fs::permissions(game_ / "velkorand-stand-in-game", fs::perms::owner_exec, fs::perm_options::add);
    std::ofstream(game_ / "data/world.pck") << std::string(5000, 'w') + "end";
    fs::create_symlink("data/world.pck", game_ / "world");
    services_.PackGame(game_, "0.2.0");

    ASSERT_EQ(keeper_->AdoptAsync(services_.SignInDemo(*client_), services_.Demo().Email, false, {}).State,
              account::KeeperState::SignedIn);

    auto credential = std::make_shared<AccountDownloadCredential::OriginCredential>(credential_,
                                                                                    services_.DownloadsOrigin());
    downloads_ = std::make_shared<DownloadsClient>(services_.DownloadsOrigin(), 38, credential,
                                                   services_.DownloadsHandler(), log_.Sink(), mono_);
    fs::create_directories(home_.Root() / "settings");
    installer_ = std::make_unique<GameInstaller>(
        GameRoot(root_.string()), [this] { return std::optional<InstallSource>(InstallSource{downloads_, "live", {}}); },
        std::make_shared<SequenceStore>((home_.Root() / "settings").string()),
        InstallOptions{Platform(), 38, BuiltInKeys::Release()}, services_.Clock().Function(), nullptr);
  }

  static std::string Platform() {
    return ManifestAcceptance::PlatformId(2, ManifestAcceptance::OsArchitecture()).value_or("linux-x64");
  }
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
  std::shared_ptr<account::SessionKeeper> keeper_ = std::make_shared<account::SessionKeeper>(
      client_,
      std::make_shared<account::SecretSessionStore>(std::make_shared<account::UnixFileSecret>(
          (home_.ConfigHome() / "velkorand-launcher").string(), account::SessionStores::Item)),
      services_.Clock().Function(), mono_);
  std::shared_ptr<AccountDownloadCredential> credential_ =
      std::make_shared<AccountDownloadCredential>(keeper_, client_, services_.Clock().Function(), mono_);
  std::shared_ptr<DownloadsClient> downloads_;
  std::unique_ptr<GameInstaller> installer_;
};

TEST_F(GameInstallerServicesTest, InstallsOnceAndRepairsFromTheLocalDownloadsService) {
  const InstallOutcome installed = installer_->UpdateAsync({}, {});
  ASSERT_EQ(installed.Result, InstallResult::Installed) << installed.Reason.value_or("");
  const fs::path version = root_ / "versions/0.2.0";
  EXPECT_EQ(Current(), "0.2.0");
  EXPECT_EQ(tests::ReadFile(version / "velkorand-stand-in-game"), "#!/bin/sh\necho game\n");
  EXPECT_EQ(tests::ModeOf(version / "velkorand-stand-in-game"), 0755u);
  EXPECT_EQ(tests::ModeOf(version / "data/world.pck"), 0644u);
  EXPECT_EQ(fs::read_symlink(version / "world"), "data/world.pck");
  const int manifests = services_.Downloads().Served("manifest");
  const int blobs = services_.Downloads().Served("blob");

  EXPECT_EQ(installer_->UpdateAsync({}, {}).Result, InstallResult::UpToDate);
  EXPECT_EQ(services_.Downloads().Served("manifest"), manifests + 1);
  EXPECT_EQ(services_.Downloads().Served("blob"), blobs);

  tests::WriteFile(version / "data/world.pck", std::string(5003, 'x'));
  const InstallOutcome repaired = installer_->RepairAsync({}, {});
  EXPECT_EQ(repaired.Result, InstallResult::Repaired) << repaired.Reason.value_or("");
  EXPECT_EQ(repaired.Damaged, (std::vector<std::string>{"data/world.pck"}));
  EXPECT_EQ(Current(), "0.2.0~1");
  EXPECT_EQ(Previous(), std::nullopt) << "the damaged folder is not offered as the previous version";
  EXPECT_EQ(tests::ReadFile(root_ / "versions/0.2.0~1/data/world.pck"), std::string(5000, 'w') + "end");
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
