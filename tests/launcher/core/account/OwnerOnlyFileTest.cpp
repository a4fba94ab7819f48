/*
 * Checks on real files that a secret ends up readable and writable by its owner alone, whether its
 * file is new, open to others or read-only, and that it is narrowed before its old content goes.
 * Write runs a restricting step on the open file, and some tests pass their own step to watch it
 * or to make it fail. A problem in that step comes back as text, empty when all went well, and
 * doesn't stop the write; a file that can't be opened or created throws base::IoError. Restrict
 * answers with text in both cases. The helper that drops root's rights is bound to Linux.
 */
#include "launcher/core/account/OwnerOnlyFile.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "launcher/core/base/IoError.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::account {
namespace {

namespace fs = std::filesystem;
using tests::Bytes;

using tests::ModeOf;

// Runs the step on a thread of its own whose permission checks apply to root too (capabilities
// are per thread), so a file's mode bits bind as they do for the user.
void AsTheUser(const std::function<void()>& step) {
  // The new thread ends at the join, and the lowered capabilities end with it. The join also keeps
  // the captured references valid. An exception leaving this thread would end the process, so a
  // step has to catch its own.
  std::thread([&] {
    if (geteuid() == 0) {
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      // Version 3 splits the capabilities into two blocks of 32 bits. The two dropped here are
      // numbers 1 and 2, so both lie in data[0], as the bits 2 and 4.
      __user_cap_data_struct data[2]{};
      ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
      for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[0].effective &= ~(1u << capability);
      // A failed ASSERT leaves only this lambda, so the step is skipped; callers need a start
      // value that shows it never ran.
      ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
    }
    step();
  }).join();
}

class OwnerOnlyFileTest : public ::testing::Test {
 protected:
  tests::TempHome home_;
  fs::path file_ = home_.Path("codes/recovery-codes.txt");
};

TEST_F(OwnerOnlyFileTest, ANewFileIsCreatedOwnerOnly) {
  EXPECT_EQ(OwnerOnlyFile::Write(file_.string(), Bytes("abcd-efgh\n")), "");
  EXPECT_EQ(tests::ReadFile(file_), "abcd-efgh\n");
  EXPECT_EQ(ModeOf(file_), 0600u);
}

TEST_F(OwnerOnlyFileTest, AnExistingFileIsNarrowedBeforeItIsTruncated) {
  tests::WriteFile(file_, "old content that others could read");
  fs::permissions(file_, static_cast<fs::perms>(0644));
  // What the file looked like each time the restricting step ran.
  std::vector<std::pair<mode_t, std::uintmax_t>> seen;
  // Does the real restriction first and then notes mode and size, so each entry shows the file
  // just after a restriction.
  const auto watching = [&](int fd) {
    const std::string problem = OwnerOnlyFile::RestrictOpen(fd);
    seen.emplace_back(ModeOf(file_), fs::file_size(file_));
    return problem;
  };
  EXPECT_EQ(OwnerOnlyFile::Write(file_.string(), Bytes("new"), watching), "");
  // The step runs twice, once before the file is truncated and once after the new content is in
  // it. The old text has 34 bytes and "new" has 3.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(mode_t{0600}, std::uintmax_t{34}));  // narrowed, old content still there
  EXPECT_EQ(seen[1], std::make_pair(mode_t{0600}, std::uintmax_t{3}));
  EXPECT_EQ(tests::ReadFile(file_), "new");
}

// The existing file is narrowed to 0600 before it is opened, so a file the user had made
// read-only is written all the same.
TEST_F(OwnerOnlyFileTest, AnExistingReadOnlyFileIsNarrowedAndWritten) {
  // None of these modes lets even the owner write, so opening the file for writing would fail if
  // its mode weren't changed first.
  for (const mode_t mode : {0400u, 0444u, 0000u}) {
    SCOPED_TRACE(mode);
    tests::WriteFile(file_, "old codes");
    fs::permissions(file_, static_cast<fs::perms>(mode));
    std::string problem = "not run";
    AsTheUser([&] {
      try {
        problem = OwnerOnlyFile::Write(file_.string(), Bytes("new"));
      } catch (const base::IoError& error) {
        problem = error.what();
      }
    });
    EXPECT_EQ(problem, "");
    EXPECT_EQ(tests::ReadFile(file_), "new");
    EXPECT_EQ(ModeOf(file_), 0600u);
  }
}

TEST_F(OwnerOnlyFileTest, ARestrictionProblemIsAnsweredAndTheContentWrittenAllTheSame) {
  tests::WriteFile(file_, "old");
  int calls = 0;
  // Fails on the first call and succeeds on the second. Write must still answer "IoError", so a
  // later success doesn't hide the earlier problem.
  const auto failingFirst = [&](int) { return ++calls == 1 ? std::string("IoError") : std::string(); };
  EXPECT_EQ(OwnerOnlyFile::Write(file_.string(), Bytes("new"), failingFirst), "IoError");
  EXPECT_EQ(tests::ReadFile(file_), "new");
  const auto failingLast = [](int) { return std::string("IoError"); };
  EXPECT_EQ(OwnerOnlyFile::Write(home_.Path("fresh").string(), Bytes("x"), failingLast), "IoError");
}

TEST_F(OwnerOnlyFileTest, ALinkAtThePathIsRefusedAndItsTargetUntouched) {
  const fs::path target = home_.Path("target");
  tests::WriteFile(target, "keep");
  fs::create_symlink(target, file_);
  // Following the link would narrow and overwrite a file somewhere else, so Write throws and
  // Restrict below answers with a problem.
  EXPECT_THROW(OwnerOnlyFile::Write(file_.string(), Bytes("new")), base::IoError);
  EXPECT_EQ(tests::ReadFile(target), "keep");
  EXPECT_EQ(OwnerOnlyFile::Restrict(file_.string()), "IoError");
}

TEST_F(OwnerOnlyFileTest, RestrictSetsOwnerReadAndWrite) {
  tests::WriteFile(file_, "x");
  // 0755 also has execute bits, and they go too: the mode is set to exactly 0600, not just cut for
  // group and others.
  fs::permissions(file_, static_cast<fs::perms>(0755));
  EXPECT_EQ(OwnerOnlyFile::Restrict(file_.string()), "");
  EXPECT_EQ(ModeOf(file_), 0600u);
  EXPECT_EQ(OwnerOnlyFile::Restrict(home_.Path("missing").string()), "IoError");
}

TEST_F(OwnerOnlyFileTest, AMissingFolderFailsToCreate) {
  // Built from Root() because the folder must be missing; paths from Path(), such as file_, have
  // theirs, as the first test writes there without making it.
  EXPECT_THROW(OwnerOnlyFile::Write((home_.Root() / "no/such/folder/file").string(), Bytes("x")), base::IoError);
}

}  // namespace
}  // namespace velkorand::launcher::core::account
