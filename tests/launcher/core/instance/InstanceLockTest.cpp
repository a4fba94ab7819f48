/*
 * Checks that one process at a time holds the lock in a settings folder, and what a claim answers
 * when the lock is free, held or can't be opened. InstanceLock::TryTake gives the bare outcome;
 * SingleInstance::Claim builds on it and turns "held" into "already running". Holders that must be
 * killed are child processes, and their printed lines set the order: a test goes on only after
 * "taken" and "ready", when the lock is surely held.
 */
#include "launcher/core/instance/InstanceLock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>

#include "launcher/core/instance/SingleInstance.h"
#include "tests/launcher/core/instance/InstanceChild.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::instance {
namespace {

using std::chrono_literals::operator""ms;
using tests::InstanceChild;

class InstanceLockTest : public ::testing::Test {
 protected:
  tests::TempHome home_;
  // Built from home_, so it must stay declared after it. Nothing creates the folder here; taking
  // the lock does.
  std::string settings_ = (home_.ConfigHome() / "velkorand-launcher").string();
};

TEST_F(InstanceLockTest, TakesTheLockCreatingTheFolderAndRefusesASecondHolder) {
  const LockAttempt first = InstanceLock::TryTake(settings_);
  ASSERT_EQ(first.Outcome, LockOutcome::Taken);
  ASSERT_NE(first.Lock, nullptr);
  EXPECT_EQ(first.Error, std::nullopt);
  const std::string lockFile = settings_ + "/launcher.lock";
  EXPECT_TRUE(std::filesystem::is_regular_file(lockFile));
  struct stat info {};
  ASSERT_EQ(::stat(lockFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // flock belongs to the open file, so a second open in this process is refused like another's.
  EXPECT_EQ(InstanceLock::TryTake(settings_), (LockAttempt{LockOutcome::HeldElsewhere, nullptr, std::nullopt}));

  // Dispose frees the lock while the object itself lives on in "first", so the next attempt
  // doesn't depend on its destructor.
  first.Lock->Dispose();
  const LockAttempt again = InstanceLock::TryTake(settings_);
  EXPECT_EQ(again.Outcome, LockOutcome::Taken);
}

TEST_F(InstanceLockTest, TheSettingsFolderItMakesIsPrivateWhateverTheUmask) {
  // With no umask the modes on disk are exactly those asked for, so a folder made with 0777 would
  // show. The old mask is put back before the first assertion, since a failing one returns early
  // and would leave it to later tests.
  const mode_t saved = ::umask(0);
  const LockAttempt taken = InstanceLock::TryTake(settings_);
  ::umask(saved);
  ASSERT_EQ(taken.Outcome, LockOutcome::Taken);
  EXPECT_EQ(tests::ModeOf(settings_), 0700u);
  EXPECT_EQ(tests::ModeOf(settings_ + "/launcher.lock"), 0600u);
}

TEST_F(InstanceLockTest, FailsWithTheErrorWhenTheLockCannotBeOpened) {
  const std::string fileAsFolder = home_.Path("a-file").string();
  tests::WriteFile(fileAsFolder, "x");
  const std::string lockAsFolder = home_.Path("lock-is-a-folder").string();
  std::filesystem::create_directories(lockAsFolder + "/launcher.lock");
  for (const std::string& folder : {fileAsFolder, fileAsFolder + "/below", lockAsFolder}) {
    SCOPED_TRACE(folder);
    const LockAttempt attempt = InstanceLock::TryTake(folder);
    EXPECT_EQ(attempt.Outcome, LockOutcome::Failed);
    EXPECT_EQ(attempt.Lock, nullptr);
    ASSERT_TRUE(attempt.Error.has_value());
    EXPECT_NE(attempt.Error->find(folder), std::string::npos) << *attempt.Error;

    const InstanceClaim claim = SingleInstance::Claim(folder, std::nullopt, 100ms);
    // A lock that can't be opened is reported as an error and never as "already running", and the
    // claim passes on the text of the failed attempt.
    EXPECT_EQ(claim, (InstanceClaim{nullptr, false, attempt.Error}));
  }
}

TEST_F(InstanceLockTest, HeldElsewhereIsTheWouldBlockError) {
  // This is the error a non-blocking flock gives when another open file holds the lock. An error
  // with another code, or with none, isn't taken for a running instance.
  EXPECT_TRUE(InstanceLock::IsHeldElsewhere(base::IoError("held", EWOULDBLOCK)));
  EXPECT_FALSE(InstanceLock::IsHeldElsewhere(base::IoError("refused", EACCES)));
  EXPECT_FALSE(InstanceLock::IsHeldElsewhere(base::IoError("none")));
}

TEST_F(InstanceLockTest, ASecondClaimSaysAlreadyRunningEvenWhenNobodyListens) {
  InstanceChild holder({"hold", settings_});
  ASSERT_EQ(holder.ReadLine(), "taken");
  ASSERT_EQ(holder.ReadLine(), "ready");
  const InstanceClaim claim = SingleInstance::Claim(settings_, std::string("vk-focus-nobody"), 200ms);
  // The focus message can't be delivered, as the holder was started without a listener, but the
  // held lock alone decides the answer and no error is reported.
  EXPECT_EQ(claim, (InstanceClaim{nullptr, true, std::nullopt}));
}

TEST_F(InstanceLockTest, AKilledHolderLeavesTheLockFree) {
  InstanceChild holder({"hold", settings_});
  ASSERT_EQ(holder.ReadLine(), "taken");
  ASSERT_EQ(holder.ReadLine(), "ready");
  EXPECT_EQ(InstanceLock::TryTake(settings_).Outcome, LockOutcome::HeldElsewhere);
  holder.Kill();
  // Waiting first makes sure that the process is gone and the kernel has closed its files, which
  // is what frees the lock. The status follows the shell's convention: 128 + 9 = 137.
  EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
  const InstanceClaim claim = SingleInstance::Claim(settings_, std::nullopt, 100ms);
  EXPECT_NE(claim.Lock, nullptr);
  EXPECT_FALSE(claim.AlreadyRunning);
}

// An flock lasts until the last copy of its descriptor is closed, so a child that inherited it
// would keep the lock after the holder's death. The test passes only if the descriptor doesn't
// reach the started program.
TEST_F(InstanceLockTest, AChildOfAKilledHolderDoesNotKeepTheLock) {
  InstanceChild holder({"hold", settings_, "--sleep-child"});
  ASSERT_EQ(holder.ReadLine(), "taken");
  const std::optional<std::string> child = holder.ReadLine();
  ASSERT_TRUE(child && child->rfind("child ", 0) == 0) << child.value_or("(nothing)");
  // Skips the 6 characters of "child " to reach the process id.
  const pid_t sleeper = std::stoi(child->substr(6));
  ASSERT_EQ(holder.ReadLine(), "ready");
  holder.Kill();
  holder.Wait();
  // Signal 0 sends nothing and only asks whether the process exists. Without a living child the
  // free lock below would prove nothing.
  ASSERT_EQ(::kill(sleeper, 0), 0) << "the long-lived child should still run";
  // Tried while the child still lives. The result is checked after the child is killed, so a
  // failure doesn't leave it running.
  const LockAttempt attempt = InstanceLock::TryTake(settings_);
  ::kill(sleeper, SIGKILL);
  EXPECT_EQ(attempt.Outcome, LockOutcome::Taken);
}

}  // namespace
}  // namespace velkorand::launcher::core::instance
