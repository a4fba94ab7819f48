// An update killed at any moment: before, while and after its files are written, while they are
// forced to the disk, around the move of the finished folder and around the switch of "current".
// Whatever the moment, the former version stays current and whole until the switch, and the next
// update finishes the job.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/launcher/core/updates/InstallerFixture.h"

extern char** environ;

namespace velkorand::launcher::core::updates::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// The former release: a start file, a large file of many chunks, many small files, a link.
TestRelease Former() {
  TestRelease release;
  release.Version = "0.42.1";
  release.ChunkSize = 64 * 1024;
  release.Files.push_back({"Velkorand.x86_64", Bytes(300 * 1024, 1), true, std::nullopt});
  release.Files.push_back({"data/big.pck", Bytes(2 * 1024 * 1024, 2), false, std::nullopt});
  for (int i = 0; i < 120; ++i) {
    release.Files.push_back({"data/small/f" + std::to_string(i) + ".bin",
                             Bytes(1024 + static_cast<std::size_t>(i) * 61, 100 + i), false, std::nullopt});
  }
  release.Files.push_back({"Velkorand", "", false, std::string("Velkorand.x86_64")});
  return release;
}

// The next release: the start file unchanged (copied whole), every fifth chunk of the large file
// new, every third small file new, a new file and one with a name as long as a folder holds.
TestRelease Next() {
  TestRelease release = Former();
  release.Version = "0.43.0";
  std::string& big = release.Files[1].Content;
  for (std::size_t at = 0; at < big.size(); at += 5 * release.ChunkSize) big.replace(at, 16, "changed chunk!!!");
  for (std::size_t i = 2; i < 122; i += 3) release.Files[i].Content = Bytes(release.Files[i].Content.size(), 900 + i);
  release.Files.push_back({"data/new.bin", Bytes(200 * 1024, 3), false, std::nullopt});
  release.Files.push_back({"data/" + std::string(251, 'n') + ".pck", Bytes(5000, 4), false, std::nullopt});
  return release;
}

pid_t Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

// Whether the child ended by itself (0 or its exit code), or -1 while it runs.
int Exited(pid_t pid, bool wait) {
  int status = 0;
  const pid_t done = waitpid(pid, &status, wait ? 0 : WNOHANG);
  if (done == 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool AnyTemporary(const fs::path& folder) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(".vk-", 0) == 0 && name.ends_with(".tmp")) return true;
  }
  return false;
}

std::size_t FilesIn(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) ++count;
  }
  return count;
}

class GameInstallerKillTest : public InstallerFixture {
 protected:
  void SetUp() override {
    InstallerFixture::SetUp();
    tests::TestPki::WritePem(home_.Path("root.pem"), {pki_.RootCert});
  }

  // Runs the update in a child and kills it once `when` holds (or at once when it never does
  // before the child ends). Answers whether the kill came before the child ended.
  bool KillWhen(const std::function<bool()>& when) {
    const pid_t pid = Spawn({UPDATE_CHILD, root_.string(), home_.Path("settings").string(), server_->Origin(),
                             home_.Path("root.pem").string()});
    EXPECT_GT(pid, 0);
    if (pid <= 0) return false;
    while (true) {
      if (when()) {
        ::kill(pid, SIGKILL);
        return Exited(pid, true) == 128 + SIGKILL;
      }
      const int exited = Exited(pid, false);
      if (exited >= 0) {
        EXPECT_EQ(exited, 0) << "the update in the child failed";
        return false;
      }
      std::this_thread::yield();
    }
  }

  // The former version current and whole, or the next one current and whole with the former as
  // "previous": nothing in between, and never a file of one shared with the other.
  void ExpectOneWholeVersionCurrent(const TestRelease& former, const TestRelease& next, const std::string& when) {
    SCOPED_TRACE(when);
    const PointerReading current = GameRoot(root_.string()).TryReadPointer("current");
    ASSERT_TRUE(current.Ok);
    ASSERT_TRUE(current.Folder);
    if (*current.Folder == "0.42.1") {
      ExpectHolds("0.42.1", former);
      EXPECT_TRUE(fs::exists(root_ / "manifests/0.42.1.json"));
    } else {
      ASSERT_EQ(*current.Folder, "0.43.0");
      ExpectHolds("0.43.0", next);
      EXPECT_TRUE(fs::exists(root_ / "manifests/0.43.0.json"));
      EXPECT_EQ(Pointer("previous"), "0.42.1");
      if (fs::exists(Version("0.42.1"))) ExpectHolds("0.42.1", former);
    }
    for (const char* folder : {"0.42.1", "0.43.0", "0.43.0~partial"}) {
      std::error_code error;
      for (fs::recursive_directory_iterator it(Version(folder), error), end; !error && it != end; it.increment(error)) {
        struct stat status {};
        if (lstat(it->path().c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
          EXPECT_EQ(status.st_nlink, 1u) << it->path();
        }
      }
    }
  }

  // Back to the former version as the only one, when a round got as far as the switch.
  void ResetWhenSwitched(const fs::path& pristine) {
    if (Pointer("current") == "0.42.1") return;
    fs::remove_all(root_);
    fs::copy(pristine, root_, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
};

TEST_F(GameInstallerKillTest, AKillAtAnyPointOfAnUpdateLeavesTheFormerVersionCurrentAndWhole) {
  const TestRelease former = Former();
  const TestRelease next = Next();
  Publish(former);
  ASSERT_EQ(Update().Result, InstallResult::Installed);
  const fs::path pristine = home_.Path("pristine");
  fs::copy(root_, pristine, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  Publish(next);

  const fs::path partial = Version("0.43.0~partial");
  const std::size_t files = next.Files.size() - 1;
  struct Point {
    const char* name;
    std::function<bool()> reached;
  };
  const std::vector<Point> points = {
      {"the partial folder is made", [&] { return fs::exists(partial); }},
      {"a file is being written", [&] { return AnyTemporary(partial); }},
      {"a tenth of the files are written", [&] { return FilesIn(partial) >= files / 10; }},
      {"half of the files are written", [&] { return FilesIn(partial) >= files / 2; }},
      {"every file is written", [&] { return FilesIn(partial) >= files; }},
      // The tree is then checked and forced to the disk at once.
      {"every file is in place", [&] { return FilesIn(partial) >= files && !AnyTemporary(partial); }},
      {"the kept manifest is written", [&] { return fs::exists(root_ / "manifests/0.43.0.json"); }},
      {"the folder is moved into place", [&] { return fs::exists(Version("0.43.0")); }},
      {"\"previous\" is written", [&] { return fs::exists(root_ / "previous"); }},
  };
  for (const Point& point : points) {
    ResetWhenSwitched(pristine);
    KillWhen(point.reached);
    ExpectOneWholeVersionCurrent(former, next, point.name);
  }

  // Then at moments spread over a whole update, from the start of each round's own state.
  ResetWhenSwitched(pristine);
  fs::remove_all(partial);
  const auto start = Clock::now();
  KillWhen([] { return false; });
  const auto whole = Clock::now() - start;
  std::mt19937 random(20261227);
  for (int round = 0; round < 30; ++round) {
    ResetWhenSwitched(pristine);
    const auto pause = whole * std::uniform_real_distribution<double>(0, 1.1)(random);
    const auto began = Clock::now();
    KillWhen([&] { return Clock::now() - began >= pause; });
    ExpectOneWholeVersionCurrent(former, next, "round " + std::to_string(round));
  }

  // Whatever the last kill left, the next update ends with the next version current.
  const InstallOutcome outcome = Update();
  ASSERT_TRUE(outcome.Result == InstallResult::Installed || outcome.Result == InstallResult::UpToDate)
      << outcome.Reason.value_or("");
  EXPECT_EQ(Pointer("current"), "0.43.0");
  ExpectOneWholeVersionCurrent(former, next, "after the last update");
}

}  // namespace
}  // namespace velkorand::launcher::core::updates::testing
