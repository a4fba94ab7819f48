// The Linux store deletes from both the Secret Service and the fallback file, whichever of them
// this run keeps the secret in, against the real gnome-keyring-daemon of run-with-session.
#include "launcher/core/account/LinuxSecret.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/core/account/SecretServiceSecret.h"
#include "launcher/core/account/SessionStores.h"
#include "launcher/core/account/UnixFileSecret.h"
#include "tests/launcher/core/account/SecretServiceUnderTest.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::account {
namespace {

using tests::Bytes;

// One row: the state of the Secret Service at two moments, then what the delete should lead to.
// The real service runs in all rows; the two states are only what the store is told.
struct DeleteCase {
  const char* Name;
  bool ServiceKept;     // the Secret Service answered when the store was made
  bool ServiceAnswers;  // it answers at the delete
  bool ServiceItemGone;
  bool LogsUnreached;
};

class LinuxSecretTest : public ::testing::TestWithParam<DeleteCase> {
 protected:
  void SetUp() override {
    VELKORAND_NEED_SECRET_SERVICE();
    // Each row has a service name of its own, so rows don't meet in the keyring, which outlives a
    // test, and an item under the usual name stays untouched.
    item_.KeychainService = "com.velkorand.launcher.test.linux." + std::string(GetParam().Name);
    // Clears what an interrupted run may have left under this name.
    SecretServiceSecret(item_).Delete();
  }
  void TearDown() override {
    // Googletest runs TearDown even when SetUp ended early, so the service has to be checked for
    // again before it is used.
    if (SecretServiceUnderTest()) SecretServiceSecret(item_).Delete();
  }

  tests::TempHome home_;
  std::string folder_ = (home_.ConfigHome() / "velkorand").string();
  SecretItem item_ = SessionStores::Item;
  std::vector<std::string> lines_;
};

TEST_P(LinuxSecretTest, ASignOutDeletesFromBothStores) {
  const DeleteCase& c = GetParam();
  SecretServiceSecret service(item_);
  UnixFileSecret file(folder_, item_);
  // Both stores are filled directly, not through LinuxSecret, which would write to only one of
  // them.
  service.Save(Bytes("kept in the keyring by a run with it"));
  file.Save(Bytes("kept in the file by a run without it"));

  LinuxSecret store(folder_, item_, c.ServiceKept, [&c] { return c.ServiceAnswers; },
                    [this](std::string_view line) { lines_.emplace_back(line); });
  store.Delete();

  EXPECT_FALSE(file.Load().Bytes.has_value());
  EXPECT_FALSE(std::filesystem::exists(file.Path()));
  // The item is looked up in the real service, so it is still found there when the store was told
  // that nobody answers.
  EXPECT_EQ(!service.Load().Bytes.has_value(), c.ServiceItemGone);
  const std::vector<std::string> unreached{"[ACCOUNT] no Secret Service answers on the session bus, so " +
                                           item_.KeychainService + " couldn't be deleted from it"};
  EXPECT_EQ(lines_, c.LogsUnreached ? unreached : std::vector<std::string>{});
}

// The first two rows differ only in where this run keeps the secret, and both must empty both
// stores. In the third the service is said not to answer: the file still goes, the keyring item
// stays, and one line in the log says so.
INSTANTIATE_TEST_SUITE_P(Cases, LinuxSecretTest,
                         ::testing::Values(DeleteCase{"KeyringKept", true, true, true, false},
                                           DeleteCase{"FileKeptKeyringBack", false, true, true, false},
                                           DeleteCase{"FileKeptNoKeyring", false, false, false, true}),
                         [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.Name); });

TEST(LinuxSecretStoreTest, LoadsAndSavesThroughTheStoreOfThisRunOnly) {
  VELKORAND_NEED_SECRET_SERVICE();
  tests::TempHome home;
  const std::string folder = (home.ConfigHome() / "velkorand").string();
  SecretItem item = SessionStores::Item;
  item.KeychainService = "com.velkorand.launcher.test.linux.kept";
  SecretServiceSecret service(item);
  service.Delete();
  // The service answers here, yet the file is used: the third argument alone picks the store for
  // Load and Save.
  LinuxSecret fileRun(folder, item, false, [] { return true; }, {});
  fileRun.Save(Bytes("file"));
  EXPECT_EQ(fileRun.Load().Bytes, Bytes("file"));
  EXPECT_FALSE(service.Load().Bytes.has_value());
  LinuxSecret keyringRun(folder, item, true, [] { return true; }, {});
  keyringRun.Save(Bytes("keyring"));
  EXPECT_EQ(keyringRun.Load().Bytes, Bytes("keyring"));
  // The save to the keyring has neither changed nor removed the older secret in the file.
  EXPECT_EQ(UnixFileSecret(folder, item).Load().Bytes, Bytes("file"));
  // The temporary home takes the file with it, but the keyring item would stay behind without
  // this.
  keyringRun.Delete();
}

}  // namespace
}  // namespace velkorand::launcher::core::account
