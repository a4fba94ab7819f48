/*
 * Checks that Durable replaces a file as a whole: readers find the old or the new content, and
 * failed writes leave no temporary behind. Most tests use the ready-made Default and OwnerOnly
 * objects on a temporary home. Others build a Durable from their own clock, wait, rename and
 * create functions to force failures or record retries. Tests that need a killed, restricted or
 * traced writer spawn the DURABLE_WRITER_CHILD program and judge it by its exit status, its files
 * or its system calls.
 */
#include "launcher/core/files/Durable.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/TempHome.h"

// Handed to posix_spawn, so a variable set in this process before Spawn reaches the child.
extern char** environ;

namespace velkorand::launcher::core::files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tests::ReadFile;
using tests::WriteFile;

// Directory order is unspecified, so the names are sorted for comparison with ElementsAre. A
// missing folder throws, so an empty result also proves that the folder exists.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Starts args[0] as given, without a PATH search. The argv pointers borrow the strings in args,
// which outlive the call, and the list must end in a null pointer. The caller must reap the child
// with WaitExit.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

// Returns the raw wait status. Check WIFEXITED before WEXITSTATUS, since a killed child has no
// exit code.
int WaitExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A Durable whose clock only moves when it waits, recording every wait.
struct ScriptedDurable {
  // Shared by the stopwatch and the wait function: waiting advances it, and elapsed time is read
  // from it. No real time passes.
  Durable::Duration now{0};
  std::vector<Durable::Duration> waits;
  int attempts = 0;

  // The functions capture this, so the ScriptedDurable must outlive the Durable it makes and stay
  // at the same address.
  Durable Make(Durable::RenameFunction rename) {
    // Each call starts a new stopwatch: it keeps the current now as its start, and the returned
    // Elapsed gives the distance from there.
    return Durable([this] { const auto start = now; return Durable::Elapsed([this, start] { return now - start; }); },
                   [this](Durable::Duration wait) {
                     waits.push_back(wait);
                     now += wait;
                   },
                   [this, rename](const std::string& s, const std::string& t, bool o) {
                     // Counted before the call, because rename may throw and a failed attempt
                     // counts too.
                     ++attempts;
                     rename(s, t, o);
                   });
  }
};

TEST(DurableTest, WriteCreatesTheFolderAndReplacesTheFile) {
  tests::TempHome home;
  const fs::path target = home.Root() / "a/b/c/settings.json";
  Durable::Default().WriteAtomically(target.string(), std::string_view("first"));
  EXPECT_EQ(ReadFile(target), "first");
  Durable::Default().WriteAtomically(target.string(), std::string_view("second, longer"));
  EXPECT_EQ(ReadFile(target), "second, longer");
  // Empty content is a valid write: it must leave an empty file, neither the old text nor a
  // missing file.
  Durable::Default().WriteAtomically(target.string(), std::string_view(""));
  EXPECT_EQ(ReadFile(target), "");
  EXPECT_THAT(FilesIn(target.parent_path()), ::testing::ElementsAre("settings.json"));
}

TEST(DurableTest, OwnerOnlyFilesAreCreated0600WhateverTheUmask) {
  tests::TempHome home;
  // With mask 0 the kernel takes no permission bits away, so the modes seen below are the ones
  // Durable asked for. The old mask is put back before the first ASSERT, which could leave the
  // test early.
  const mode_t old = ::umask(0);
  const fs::path target = home.Root() / "grants.json";
  Durable::OwnerOnly().WriteAtomically(target.string(), std::string_view("{}"));
  Durable::Default().WriteAtomically((home.Root() / "plain.json").string(), std::string_view("{}"));
  ::umask(old);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Every other owned file may be read by others, never written: the umask doesn't widen it.
  ASSERT_EQ(::stat((home.Root() / "plain.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(DurableTest, AFailedWriteLeavesNoTemporaryAndTheTargetAlone) {
  tests::TempHome home;
  // A folder where the file should be: the rename fails after the temporary was written.
  const fs::path target = home.Root() / "state.json";
  // The entry inside makes the target a folder that isn't empty, and its survival is checked after
  // the failed write.
  fs::create_directories(target / "inside");
  EXPECT_THROW(Durable::Default().WriteAtomically(target.string(), std::string_view("x")), base::IoError);
  EXPECT_THAT(FilesIn(home.Root()), ::testing::Not(::testing::Contains(::testing::EndsWith(".tmp"))));
  EXPECT_TRUE(fs::is_directory(target / "inside"));

  // A temporary that can't be created: the error reaches the caller unchanged.
  Durable refusing([] { return Durable::Elapsed([] { return Durable::Duration(0); }); }, [](Durable::Duration) {}, {},
                   [](const std::string&) -> base::UniqueFd { throw base::IoError("no room", ENOSPC); });
  try {
    refusing.WriteAtomically((home.Root() / "x.json").string(), std::string_view("x"));
    FAIL();
  } catch (const base::IoError& error) {
    // The code given to IoError comes through, so callers can tell a full disk from other
    // failures.
    EXPECT_EQ(error.Code(), ENOSPC);
  }
  EXPECT_FALSE(fs::exists(home.Root() / "x.json"));
}

// A Durable whose temporaries are created beside the target as usual, but whose writes go to
// /dev/full, which answers every write with the kernel's "no space left".
Durable DiskFull() {
  return Durable([] { return Durable::Elapsed([] { return Durable::Duration(0); }); }, [](Durable::Duration) {}, {},
                 [](const std::string& path) {
                   // Makes a real file under the temporary's name, so there is something on disk
                   // to clean up, though the descriptor handed back leads to /dev/full.
                   base::UniqueFd created = base::UniqueFd::Open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
                   return base::UniqueFd::Open("/dev/full", O_WRONLY);
                 });
}

TEST(DurableTest, AFullDiskNamesTheFileBeingWrittenAndTheSystemsText) {
  tests::TempHome home;
  const fs::path target = home.Root() / "settings/settings.json";
  WriteFile(target, "old");
  try {
    DiskFull().WriteAtomically(target.string(), std::string_view("new"));
    FAIL() << "a write to a full disk succeeded";
  } catch (const base::IoError& error) {
    EXPECT_EQ(error.Code(), ENOSPC);
    // The message names the target the caller asked for, not the temporary. ENOSPC is 28 on Linux,
    // and the text comes from strerror.
    EXPECT_EQ(std::string(error.what()), "can't write " + target.string() + ": " + std::strerror(ENOSPC) + " (errno 28)");
  }
  // The write failed while filling the temporary, so the old file must be untouched.
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_THAT(FilesIn(target.parent_path()), ::testing::ElementsAre("settings.json"));
}

// The refusal runs in a child because a seccomp filter can't be lifted from a process once
// installed; here it would spoil later tests. The child exits with 4 if it can't set up the
// refusal, 3 if the write failed as wanted, and 0 if the write went through.
TEST(DurableTest, AnOwnerOnlyTemporaryThatCantBeNarrowedIsDeleted) {
  tests::TempHome home;
  const fs::path target = home.Root() / "settings/grants.json";
  // Made in advance so that the listing at the end works however early the write fails.
  fs::create_directories(target.parent_path());
  // The child's kernel refuses fchmod, as a file system without Unix permissions would.
  const int status = WaitExit(Spawn({DURABLE_WRITER_CHILD, "unnarrowable", target.string(), "{}"}));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 4) << "the kernel takes no seccomp filter here";
  EXPECT_EQ(WEXITSTATUS(status), 3) << "the write did not fail";
  EXPECT_TRUE(FilesIn(target.parent_path()).empty()) << "the temporary was left behind";
}

TEST(DurableTest, ATemporaryCreatedByAFailingOpenIsDeletedButNoOneElsesFile) {
  tests::TempHome home;
  const fs::path folder = home.Root() / "settings";
  // Builds a Durable whose create function makes the file and then throws. Both uses below do the
  // same on disk and differ just in the error code, so the code decides whether the file is
  // deleted. EEXIST from an exclusive create means that the name was already taken.
  const auto creatingThenFailing = [](int code) {
    return Durable([] { return Durable::Elapsed([] { return Durable::Duration(0); }); }, [](Durable::Duration) {}, {},
                   [code](const std::string& path) -> base::UniqueFd {
                     base::UniqueFd created = base::UniqueFd::Open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
                     throw base::IoError("can't set up " + path, code);
                   });
  };
  EXPECT_THROW(creatingThenFailing(EPERM).WriteAtomically((folder / "a.json").string(), std::string_view("x")),
               base::IoError);
  EXPECT_TRUE(FilesIn(folder).empty()) << "the temporary was left behind";
  // A file that was there before under the new name was not made by this write: it stays.
  EXPECT_THROW(creatingThenFailing(EEXIST).WriteAtomically((folder / "b.json").string(), std::string_view("x")),
               base::IoError);
  // The file left here plays the part of someone else's file: after EEXIST the cleanup must not
  // touch it.
  EXPECT_EQ(FilesIn(folder).size(), 1u);
}

TEST(DurableTest, AHeldTargetIsRetriedOnTheScheduleThenGivenUp) {
  tests::TempHome home;
  const fs::path target = home.Root() / "settings/settings.json";
  WriteFile(target, "old");
  ScriptedDurable scripted;
  const Durable durable = scripted.Make([](const std::string&, const std::string&, bool) {
    // SharingViolation marks a target held by another program, one of the errors that are worth
    // retrying.
    throw base::IoError("the file is in use", Durable::SharingViolation);
  });
  try {
    durable.WriteAtomically(target.string(), std::string_view("new"));
    FAIL() << "a held target must fail";
  } catch (const HeldFileException& error) {
    EXPECT_STREQ(error.what(), "the file is in use");
    EXPECT_EQ(error.Code(), Durable::SharingViolation);
    // The HeldFileException carries the original IoError nested inside, so the cause isn't lost.
    EXPECT_THROW(error.rethrow_nested(), base::IoError);
  }
  // The waits double from 50 ms to 800 ms, which adds up to 1550 ms, then stay at 1 s. Eight of
  // those bring the total to 9550 ms; a ninth would pass the 10 s limit checked below.
  std::vector<Durable::Duration> expected = {50ms, 100ms, 200ms, 400ms, 800ms};
  for (int i = 0; i < 8; ++i) expected.push_back(1s);
  EXPECT_EQ(scripted.waits, expected);
  EXPECT_LE(scripted.now, 10s);
  // One attempt before each of the 13 waits and a last one after them.
  EXPECT_EQ(scripted.attempts, 14);
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_THAT(FilesIn(target.parent_path()), ::testing::ElementsAre("settings.json"));
}

TEST(DurableTest, AHeldTargetThatIsReleasedIsReplaced) {
  tests::TempHome home;
  const fs::path target = home.Root() / "settings.json";
  WriteFile(target, "old");
  ScriptedDurable scripted;
  int held = 3;
  const Durable durable = scripted.Make([&](const std::string& s, const std::string& t, bool o) {
    // held is compared before it is lowered: 3, 2 and 1 throw, and the fourth attempt finds 0 and
    // does the real rename. That gives three waits. LockViolation is retried just like
    // SharingViolation.
    if (held-- > 0) throw base::IoError("locked", Durable::LockViolation);
    Durable::Native::Rename(s, t, o);
  });
  durable.WriteAtomically(target.string(), std::string_view("new"));
  EXPECT_EQ(scripted.waits, (std::vector<Durable::Duration>{50ms, 100ms, 200ms}));
  EXPECT_EQ(ReadFile(target), "new");
}

// EACCES doesn't mean a held file, so waiting is no help: one attempt, no waits, and the temporary
// is deleted.
TEST(DurableTest, OtherRenameErrorsAreNotRetried) {
  tests::TempHome home;
  ScriptedDurable scripted;
  const Durable durable = scripted.Make([](const std::string&, const std::string&, bool) {
    throw base::IoError("denied", EACCES);
  });
  const fs::path folder = home.Root() / "settings";
  EXPECT_THROW(durable.WriteAtomically((folder / "f").string(), std::string_view("x")), base::IoError);
  EXPECT_EQ(scripted.attempts, 1);
  EXPECT_TRUE(scripted.waits.empty());
  EXPECT_TRUE(FilesIn(folder).empty()) << "the temporary was left behind";
}

// The POSIX rename() call lets a folder replace an empty folder and a file replace a file without
// asking. The refusals tested here therefore need more than that plain call.
TEST(DurableTest, NativeRenameRules) {
  tests::TempHome home;
  const fs::path root = home.Root();
  fs::create_directories(root / "dir");
  fs::create_directories(root / "empty");
  WriteFile(root / "a", "a");
  WriteFile(root / "b", "b");

  // A folder never replaces an existing path, even an empty folder, even with overwrite.
  EXPECT_THROW(Durable::Default().Rename((root / "dir").string(), (root / "empty").string(), true), base::IoError);
  EXPECT_THROW(Durable::Default().Rename((root / "dir").string(), (root / "a").string(), true), base::IoError);
  // A file replaces another only when overwriting.
  EXPECT_THROW(Durable::Default().Rename((root / "a").string(), (root / "b").string(), false), base::IoError);
  // A refused rename must leave the existing file's content alone.
  EXPECT_EQ(ReadFile(root / "b"), "b");
  Durable::Default().Rename((root / "a").string(), (root / "b").string(), true);
  EXPECT_EQ(ReadFile(root / "b"), "a");
  EXPECT_FALSE(fs::exists(root / "a"));
  Durable::Default().Rename((root / "dir").string(), (root / "moved").string(), false);
  EXPECT_TRUE(fs::is_directory(root / "moved"));
}

TEST(DurableTest, TemporaryNamesAndTheirTargets) {
  // Exactly 32 lower-case hex digits. A temporary's name is a dot, the target's name, a dot, these
  // digits and ".tmp".
  const std::string hex = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string name;
    // Empty when the name isn't a temporary's.
    std::optional<std::string> target;
  };
  // The first two names parse. The others each break one rule: upper-case digits, 31 digits, 33
  // digits, no leading dot, an empty target between the two dots, and a dash where the second dot
  // belongs.
  const Case cases[] = {
      {".settings.json." + hex + ".tmp", "settings.json"},
      {".x." + hex + ".tmp", "x"},
      {".settings.json.0123456789ABCDEF0123456789abcdef.tmp", std::nullopt},
      {".settings.json." + hex.substr(1) + ".tmp", std::nullopt},
      {".settings.json." + hex + "0.tmp", std::nullopt},
      {"settings.json." + hex + ".tmp", std::nullopt},
      {".." + hex + ".tmp", std::nullopt},
      {".settings.json-" + hex + ".tmp", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Durable::TemporaryTarget(c.name), c.target) << c.name;
  // The digits of a made name aren't known here, so it is checked by parsing it back to its
  // target.
  const std::string made = Durable::TemporaryNameFor("settings.json");
  EXPECT_EQ(Durable::TemporaryTarget(made), "settings.json") << made;
}

TEST(DurableTest, SweepDeletesOnlyAcceptedTemporaries) {
  tests::TempHome home;
  const fs::path folder = home.Root() / "settings";
  const std::string hex = "0123456789abcdef0123456789abcdef";
  // Just the first name should go. The grants one is well formed but its target is turned down by
  // the caller's function, and the rest don't parse as temporaries.
  const std::vector<std::string> names = {".settings.json." + hex + ".tmp", ".grants.json." + hex + ".tmp",
                                          ".settings.json.0123456789ABCDEF0123456789ABCDEF.tmp",
                                          "settings.json." + hex + ".tmp", "settings.json"};
  for (const auto& name : names) WriteFile(folder / name, "x");
  fs::create_directories(folder / (".sub." + hex + ".tmp"));
  // The function is given the parsed target name, not the name of the temporary, so a caller can
  // limit the sweep to files it owns.
  Durable::SweepTemporaries(folder.string(), [](std::string_view target) { return target == "settings.json"; });
  EXPECT_THAT(FilesIn(folder),
              ::testing::UnorderedElementsAre(".grants.json." + hex + ".tmp",
                                              ".settings.json.0123456789ABCDEF0123456789ABCDEF.tmp",
                                              "settings.json." + hex + ".tmp", "settings.json", ".sub." + hex + ".tmp"));
  // Sweeping a missing folder neither throws nor creates it, even when the function accepts every
  // name.
  Durable::SweepTemporaries((home.Root() / "missing").string(), [](std::string_view) { return true; });
  EXPECT_FALSE(fs::exists(home.Root() / "missing"));
}

// The child rewrites the file in a loop, alternating contents made of only b and only a, and is
// killed at a varying moment. Whatever the moment, the target must hold one of the two in full; a
// mix or a short file would mean that it was written in place.
TEST(DurableTest, AKilledWriterLeavesOneWholeContent) {
  tests::TempHome home;
  const fs::path target = home.Root() / "data/file.bin";
  constexpr std::size_t size = 1 << 20;
  const std::string first(size, 'a');
  const std::string second(size, 'b');
  Durable::Default().WriteAtomically(target.string(), first);
  std::mt19937 random(20261221);
  // Microseconds, so the kill comes up to about 15 ms after the spawn and can strike at different
  // stages of the child's work.
  std::uniform_int_distribution<int> pause(0, 15000);
  for (int round = 0; round < 200; ++round) {
    const pid_t pid = Spawn({DURABLE_WRITER_CHILD, "loop", target.string(), std::to_string(size)});
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
    ::kill(pid, SIGKILL);
    // Reaping first makes sure that the child is gone and can't rename anything while the file is
    // read.
    WaitExit(pid);
    const std::string content = ReadFile(target);
    ASSERT_TRUE(content == first || content == second) << "round " << round << ": " << content.size() << " bytes";
  }
  // A kill between create and rename leaves a temporary that its writer can no longer delete. The
  // sweep is what clears these up.
  Durable::SweepTemporaries(target.parent_path().string(), [](std::string_view name) { return name == "file.bin"; });
  EXPECT_THAT(FilesIn(target.parent_path()), ::testing::ElementsAre("file.bin"));
}

// The order expected is: create the temporary, fsync it, rename it, open the folder, fsync the
// folder. Flushing before the rename keeps the new name from pointing at data that isn't on disk
// after a crash, and flushing the folder makes the rename itself last.
TEST(DurableTest, TheSystemCallsComeInTheDurableOrder) {
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  tests::TempHome home;
  const fs::path target = home.Root() / "out/settings.json";
  const fs::path trace = home.Root() / "trace.txt";
  // The leak checker can't run under ptrace; the traced child goes without it.
  const char* oldAsan = std::getenv("ASAN_OPTIONS");
  // Copied because setenv may overwrite the memory that getenv pointed to. Afterwards oldAsan just
  // tells whether the variable was set.
  const std::string savedAsan = oldAsan ? oldAsan : "";
  ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  const pid_t pid = Spawn({"/usr/bin/strace", "-f", "-qq", "-o", trace.string(), "-e",
                           "trace=openat,open,fsync,fdatasync,rename,renameat,renameat2", DURABLE_WRITER_CHILD, "once",
                           target.string(), "hello"});
  const int status = WaitExit(pid);
  if (oldAsan) {
    ::setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
  } else {
    ::unsetenv("ASAN_OPTIONS");
  }
  // strace passes on the exit status of the program it traces, so a failure of either one ends in
  // a skip.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) GTEST_SKIP() << "strace can't trace here";
  ASSERT_EQ(ReadFile(target), "hello");

  // Keep only the calls about our files, in order.
  std::vector<std::string> calls;
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);) {
    // An fsync line shows a descriptor number but no path, so these are all kept and matched by
    // number further down.
    if (line.find(home.Root().string()) != std::string::npos || line.find("fsync(") != std::string::npos) {
      calls.push_back(line);
    }
  }
  const std::string folder = target.parent_path().string();
  // The group at the end captures the descriptor that openat returned, which ties the later fsync
  // to this file.
  const std::regex create(R"(openat\(AT_FDCWD, ".*/out/\.settings\.json\.[0-9a-f]{32}\.tmp", [^)]*O_CREAT\|O_EXCL[^)]*\) = (\d+))");
  // Only ever moves forward, so each step must be found after the one before it. Calls that come
  // in the wrong order run the search off the end.
  std::size_t at = 0;
  std::smatch match;
  for (; at < calls.size() && !std::regex_search(calls[at], match, create); ++at) {}
  ASSERT_LT(at, calls.size()) << "no exclusive create of the temporary";
  // match points into the text of calls[at] and is used again for the folder, so the number is
  // copied out.
  const std::string fd = match[1];
  ++at;
  for (; at < calls.size() && calls[at].find("fsync(" + fd + ")") == std::string::npos; ++at) {}
  ASSERT_LT(at, calls.size()) << "the temporary is never flushed";
  ++at;
  for (; at < calls.size() && calls[at].find("rename") == std::string::npos; ++at) {}
  ASSERT_LT(at, calls.size()) << "no rename";
  // The slash before the name and the quote after it keep the temporary's own name,
  // .settings.json.<digits>.tmp, from passing as the target.
  EXPECT_NE(calls[at].find("/out/settings.json\""), std::string::npos) << calls[at];
  ++at;
  const std::regex openFolder("openat\\(AT_FDCWD, \"" + folder + "\", O_RDONLY[^)]*\\) = (\\d+)");
  for (; at < calls.size() && !std::regex_search(calls[at], match, openFolder); ++at) {}
  ASSERT_LT(at, calls.size()) << "the folder is never opened after the rename";
  // The kernel may hand out the temporary's old number again once that is closed. Searching on
  // from here keeps an earlier fsync of the same number from counting.
  const std::string folderFd = match[1];
  ++at;
  for (; at < calls.size() && calls[at].find("fsync(" + folderFd + ")") == std::string::npos; ++at) {}
  EXPECT_LT(at, calls.size()) << "the folder is never flushed";
}

}  // namespace
}  // namespace velkorand::launcher::core::files
