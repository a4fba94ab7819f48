/*
 * Checks which secret store is built for an OS number and a probe's answer, by casting the result
 * down to its concrete type. OS 1 gives a keychain store; OS 2 gives a LinuxSecret whose Kept() is
 * the secret service when the probe says true and a file when it says false. ChosenLater hands
 * back a store at once and lets the probe run on a worker, so it needs a WorkGroup in use when it
 * is called. Log lines land in the fixture's lines_, where the tests count them.
 */
#include "launcher/core/account/SessionStores.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>

#include "launcher/core/account/KeychainSecret.h"
#include "launcher/core/account/KeychainSessionStore.h"
#include "launcher/core/account/LinuxSecret.h"
#include "launcher/core/account/SecretServiceSecret.h"
#include "launcher/core/account/UnixFileSecret.h"
#include "launcher/core/base/WorkGroup.h"
#include "tests/support/KeychainStandIn.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::account {
namespace {

class SessionStoresTest : public ::testing::Test {
 protected:
  tests::TempHome home_;
  files::LauncherPaths paths_{(home_.ConfigHome() / "velkorand-launcher").string(), "", "", ""};
  std::vector<std::string> lines_;
  SecretStores::Log log_ = [this](std::string_view line) { lines_.emplace_back(line); };
};

TEST_F(SessionStoresTest, MacOsKeepsTheSessionInTheKeychain) {
  tests::KeychainStandIn::Instance().Reset();
  auto store = SessionStores::For(1, paths_, [] { return false; }, log_);
  ASSERT_NE(dynamic_cast<KeychainSessionStore*>(store.get()), nullptr);
  auto* keychain = dynamic_cast<KeychainSecret*>(&store->Secrets());
  ASSERT_NE(keychain, nullptr);
  EXPECT_EQ(keychain->Item(), SessionStores::Item);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(SessionStoresTest, LinuxUsesTheSecretServiceWhenOneAnswers) {
  auto store = SessionStores::For(2, paths_, [] { return true; }, log_);
  auto* chosen = dynamic_cast<LinuxSecret*>(&store->Secrets());
  ASSERT_NE(chosen, nullptr);
  auto* service = dynamic_cast<SecretServiceSecret*>(&chosen->Kept());
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->Item(), SessionStores::Item);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(SessionStoresTest, LinuxFallsBackToAFileAndSaysSoOnce) {
  auto store = SessionStores::For(2, paths_, [] { return false; }, log_);
  auto* chosen = dynamic_cast<LinuxSecret*>(&store->Secrets());
  ASSERT_NE(chosen, nullptr);
  auto* file = dynamic_cast<UnixFileSecret*>(&chosen->Kept());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Path(), paths_.Settings + "/session");
  // A second choice with the same outcome and the same log. The list compared next must still hold
  // one line, so the two fallbacks together may log only once.
  SecretStores::For(2, paths_, SessionStores::Item, [] { return false; }, log_);
  EXPECT_EQ(lines_, std::vector<std::string>{std::string(SecretStores::FallbackLine)});
}

TEST_F(SessionStoresTest, TheCurrentOsOfThisBuildIsLinux) {
  EXPECT_EQ(files::LauncherPaths::CurrentOs, 2);
  auto store = SessionStores::ForCurrentOs(paths_, log_);
  auto* chosen = dynamic_cast<LinuxSecret*>(&store->Secrets());
  ASSERT_NE(chosen, nullptr);
  // No probe is passed to ForCurrentOs, so the outcome depends on the machine running the test and
  // either store is accepted.
  EXPECT_TRUE(dynamic_cast<SecretServiceSecret*>(&chosen->Kept()) != nullptr ||
              dynamic_cast<UnixFileSecret*>(&chosen->Kept()) != nullptr);
}

// The choice made later, on a worker of the group in use: the store answered at once waits for it.
TEST_F(SessionStoresTest, ALaterChoiceIsMadeOnAWorkerAndAStoppedOneFailsEveryCall) {
  enum class Ends { Answers, DoesNotAnswer, Stopped };
  struct Case {
    const char* Name;
    Ends End;
  };
  for (const Case c : {Case{"a service answers", Ends::Answers}, Case{"none answers", Ends::DoesNotAnswer},
                       Case{"the group closes first", Ends::Stopped}}) {
    SCOPED_TRACE(c.Name);
    base::WorkGroup group;
    const base::WorkGroup::Use use(group);
    // The probe runs on another thread, so it holds shared ownership of the gate and the flag. The
    // _any variant is needed because a plain condition_variable has no wait that takes a stop
    // token.
    auto gate = std::make_shared<std::pair<std::mutex, std::condition_variable_any>>();
    auto opened = std::make_shared<bool>(false);
    const SessionStores::Later later = SessionStores::ChosenLater(
        2, paths_,
        [gate, opened, c](std::stop_token stop) {
          std::unique_lock lock(gate->first);
          gate->second.wait(lock, stop, [&] { return *opened; });
          return c.End == Ends::Answers;
        },
        log_);
    ASSERT_TRUE(later.Pending);
    EXPECT_EQ(&later.Store->Secrets(), later.Pending.get());
    EXPECT_EQ(later.Pending->Chosen(), nullptr) << "nothing is chosen while the probe waits";
    if (c.End == Ends::Stopped) {
      // The gate stays shut in this case, so the probe's wait can end only through its stop token.
      // Closing the group has to request that stop.
      EXPECT_TRUE(group.Close(std::chrono::seconds(60)).empty());
      EXPECT_EQ(later.Pending->Chosen(), nullptr);
      EXPECT_EQ(later.Store->Secrets().Load().Problem, SessionStores::Item.Unreadable);
      continue;
    }
    {
      // The flag changes under the lock so that the worker can't test it, find it false, and then
      // miss the notification before it sleeps.
      std::lock_guard lock(gate->first);
      *opened = true;
    }
    gate->second.notify_all();
    // A read waits for the choice, then goes to the chosen store.
    (void)later.Store->Secrets().Load();
    const auto* chosen = dynamic_cast<LinuxSecret*>(later.Pending->Chosen().get());
    ASSERT_NE(chosen, nullptr);
    if (c.End == Ends::Answers) {
      EXPECT_NE(dynamic_cast<SecretServiceSecret*>(&chosen->Kept()), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<UnixFileSecret*>(&chosen->Kept()), nullptr);
    }
    EXPECT_TRUE(group.Close(std::chrono::seconds(60)).empty());
  }
}

TEST_F(SessionStoresTest, MacOsNeedsNoLaterChoice) {
  tests::KeychainStandIn::Instance().Reset();
  const SessionStores::Later later = SessionStores::ChosenLater(
      1, paths_, [](std::stop_token) { return false; }, log_);
  // Without a pending choice the caller has nothing to wait for: the store is already the final
  // one.
  EXPECT_EQ(later.Pending, nullptr);
  EXPECT_NE(dynamic_cast<KeychainSessionStore*>(later.Store.get()), nullptr);
}

}  // namespace
}  // namespace velkorand::launcher::core::account
