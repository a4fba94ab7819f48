/*
 * Checks where the focus pipe's socket lies, who may be sent a focus message over it, and how long
 * a sender waits. Pipe names become socket paths from the environment, so the tests set TMPDIR and
 * $XDG_RUNTIME_DIR before asking for a path. Sends then go to a listener in this process or, where
 * ownership matters, to an InstanceChild running as another user. Such a child must have printed
 * "ready" before the test goes on, or a refusal could merely mean that no socket was there yet.
 */
#include "launcher/core/instance/FocusPipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>
#include <unistd.h>

#include "launcher/core/base/UnixListener.h"
#include "launcher/core/instance/FocusListener.h"
#include "launcher/core/instance/LaunchFrame.h"
#include "tests/launcher/core/instance/InstanceChild.h"
#include "tests/support/Need.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::instance {
namespace {

using namespace std::chrono_literals;
using tests::InstanceChild;

// Used only as a number, for the user and the group alike, so no account with this id need exist
// on the machine.
constexpr uid_t Nobody = 65534;

TEST(FocusPipe, NamesThePipeAfterTheUsersEffectiveId) {
  // SHA-256 of the three bytes "501" begins 1158e7e12c5e7362.
  EXPECT_EQ(FocusPipe::Name("501"), "vk-focus-1158e7e12c5e7362");
  EXPECT_EQ(FocusPipe::CurrentUserKey(), std::to_string(::geteuid()));
  EXPECT_EQ(FocusPipe::TryForCurrentUser(), FocusPipe::Name(std::to_string(::geteuid())));
  // {"type": "focus"} with its one space is 17 bytes: 6 for "type", 7 for "focus", and 4 for the
  // braces, colon and space.
  EXPECT_EQ(FocusPipe::FocusMessage.size(), 17u);
}

// The socket path follows TMPDIR at each call. A trailing slash isn't doubled, and an empty value
// counts as unset, so both fall back to /tmp.
TEST(FocusPipe, PlacesTheSocketInTheTemporaryFolder) {
  tests::TempHome home;
  EXPECT_EQ(FocusPipe::SocketPath("vk-x"), home.Tmp().string() + "/CoreFxPipe_vk-x");
  ::setenv("TMPDIR", (home.Tmp().string() + "/").c_str(), 1);
  EXPECT_EQ(FocusPipe::SocketPath("vk-x"), home.Tmp().string() + "/CoreFxPipe_vk-x");
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(FocusPipe::SocketPath("vk-x"), "/tmp/CoreFxPipe_vk-x");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(FocusPipe::SocketPath("vk-x"), "/tmp/CoreFxPipe_vk-x");
}

TEST(FocusPipe, SendsTheFocusMessageAsOneFrame) {
  tests::TempHome home;
  base::UnixListener listener = base::UnixListener::Listen(FocusPipe::SocketPath("vk-focus-t"), {});
  // This succeeds before anyone accepts: the connection waits in the listener's queue and the
  // frame in the socket's buffer. That lets one thread play both ends in turn.
  EXPECT_TRUE(FocusPipe::TrySendFocus("vk-focus-t", 1000ms));
  base::UnixSocket server = listener.Accept({});
  const auto body = LaunchFrame::ReadAsync(server, {});
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(std::string(body->begin(), body->end()), R"({"type": "focus"})");
  // The sender has closed its end after a whole frame, so the next read finds a clean end of
  // stream and not a second frame.
  EXPECT_EQ(LaunchFrame::ReadAsync(server, {}), std::nullopt);
}

TEST(FocusPipe, SendingWithoutAListenerFailsWithinTheTimeOut) {
  tests::TempHome home;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FocusPipe::TrySendFocus("vk-focus-none", 300ms));
  const auto took = std::chrono::steady_clock::now() - start;
  // The lower bound shows that a missing socket doesn't end the attempt at once: the sender uses
  // up its whole time-out. The upper bound is loose so that a busy machine doesn't fail the test.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 5s);
}

TEST(FocusPipe, ForwardsOnlyWhenTheSocketFileExists) {
  tests::TempHome home;
  std::vector<std::string> asked;
  // Stands in for the file check and records its argument, which proves that it is asked exactly
  // once and with the full socket path, not the pipe name.
  const auto missing = [&](const std::string& path) {
    asked.push_back(path);
    return false;
  };
  EXPECT_FALSE(FocusPipe::TryForward("vk-focus-f", 1000ms, missing));
  EXPECT_EQ(asked, std::vector<std::string>{FocusPipe::SocketPath("vk-focus-f")});

  base::UnixListener listener = base::UnixListener::Listen(FocusPipe::SocketPath("vk-focus-f"), {});
  const auto exists = [](const std::string& path) { return std::filesystem::exists(path); };
  EXPECT_TRUE(FocusPipe::TryForward("vk-focus-f", 1000ms, exists));
}

TEST(FocusPipe, RefusesToSendToAListenerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  tests::TempHome home;
  // A folder the other user may make its socket in.
  const std::filesystem::path shared = home.Root() / "shared";
  std::filesystem::create_directories(shared);
  // Others get execute permission alone on the root: enough to pass through to "shared", not
  // enough to list what lies beside it.
  std::filesystem::permissions(home.Root(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  std::filesystem::permissions(shared, std::filesystem::perms::all);
  ::setenv("TMPDIR", shared.c_str(), 1);

  InstanceChild other({"as-user", std::to_string(Nobody), "listen", FocusPipe::SocketPath("vk-focus-o")});
  ASSERT_EQ(other.ReadLine(), "ready");
  // The child listens and has opened its socket to everyone (mode 0666), so neither a missing
  // listener nor the file mode explains the failure. What differs is the user at the other end.
  EXPECT_FALSE(FocusPipe::TrySendFocus("vk-focus-o", 500ms));
}

// A home whose TMPDIR is unset, as on most Linux desktops, and whose $XDG_RUNTIME_DIR is a
// folder of the test's choosing.
class RuntimeFolder {
 public:
  // TMPDIR is unset in the body, after home_ has been built, because TempHome points it at its own
  // folder. The runtime folder gets mode 0700, which the "Private" case relies on.
  RuntimeFolder() {
    ::unsetenv("TMPDIR");
    folder_ = home_.Root() / "run";
    std::filesystem::create_directories(folder_);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  ~RuntimeFolder() {
    if (saved_) {
      ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  const std::filesystem::path& Folder() const { return folder_; }
  const tests::TempHome& Home() const { return home_; }

 private:
  // Declared before home_, so it is initialised first and holds the value from before this fixture
  // changed anything. An empty optional means the variable was unset, which the destructor keeps
  // apart from set but empty.
  std::optional<std::string> saved_ = [] {
    const char* value = std::getenv("XDG_RUNTIME_DIR");
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  }();
  tests::TempHome home_;
  std::filesystem::path folder_;
};

// Name does three jobs: it picks the set-up branch in the test body, ends the pipe's name and
// becomes the test's name, so it must be unique and made of letters, digits or underscores.
// Problem is the tail of the logged line, after "$XDG_RUNTIME_DIR ".
struct RuntimeCase {
  const char* Name;
  std::string Problem;  // empty: the focus pipe lies in the runtime folder
};

class FocusPipeRuntimeTest : public ::testing::TestWithParam<RuntimeCase> {};

TEST_P(FocusPipeRuntimeTest, PutsTheFocusPipeInThePrivateRuntimeFolderWhenNoTemporaryFolderIsSet) {
  const RuntimeCase& c = GetParam();
  RuntimeFolder runtime;
  const std::string name = std::string("vk-focus-") + c.Name;
  std::string folder = runtime.Folder().string();
  if (std::string_view(c.Name) == "OpenToOthers") {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
  } else if (std::string_view(c.Name) == "Link") {
    // The link leads to the folder that passes in the "Private" case, so the refusal is owed to
    // the link itself and not to its target.
    folder = (runtime.Home().Root() / "run-link").string();
    std::filesystem::create_directory_symlink(runtime.Folder(), folder);
  } else if (std::string_view(c.Name) == "NotAFolder") {
    folder = (runtime.Home().Root() / "run-file").string();
    tests::WriteFile(folder, "");
  } else if (std::string_view(c.Name) == "AnotherUsers") {
    VELKORAND_NEED(::geteuid() == 0, "giving a folder to another user needs root");
    // The mode stays 0700, so the owner is the only thing wrong with this folder.
    ASSERT_EQ(::chown(folder.c_str(), Nobody, Nobody), 0);
  } else if (std::string_view(c.Name) == "TooLong") {
    // The folder's name has 100 bytes, "/CoreFxPipe_" 12 and "vk-focus-TooLong" 16: 128 in all,
    // over the limit of 107 even before the home's own path is added.
    folder = (runtime.Home().Root() / std::string(100, 'r')).string();
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  std::vector<std::string> lines;
  const std::string path =
      FocusPipe::FocusSocketPath(name, [&lines](std::string_view line) { lines.emplace_back(line); });
  // A usable runtime folder is taken silently. Any problem moves the socket to /tmp and logs
  // exactly one line giving the reason.
  if (c.Problem.empty()) {
    EXPECT_EQ(path, folder + "/CoreFxPipe_" + name);
    EXPECT_TRUE(lines.empty());
  } else {
    EXPECT_EQ(path, "/tmp/CoreFxPipe_" + name);
    EXPECT_EQ(lines, std::vector<std::string>{"[LAUNCHER] the focus pipe is /tmp/CoreFxPipe_" + name +
                                              " because $XDG_RUNTIME_DIR " + c.Problem});
  }
  // Every other pipe, the game's among them, stays where the game looks for it.
  EXPECT_EQ(FocusPipe::SocketPath("vk-game-1"), "/tmp/CoreFxPipe_vk-game-1");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FocusPipeRuntimeTest,
    ::testing::Values(RuntimeCase{"Private", ""}, RuntimeCase{"OpenToOthers", "may be entered by other users"},
                      RuntimeCase{"Link", "isn't a folder"}, RuntimeCase{"NotAFolder", "isn't a folder"},
                      RuntimeCase{"AnotherUsers", "belongs to another user"},
                      RuntimeCase{"TooLong", "would make the socket path longer than 107 bytes"}),
    [](const ::testing::TestParamInfo<RuntimeCase>& info) { return std::string(info.param.Name); });

// TMPDIR goes before $XDG_RUNTIME_DIR: the runtime folder here is a usable one, yet the focus pipe
// lies where SocketPath puts it.
TEST(FocusPipe, ATemporaryFolderThatIsSetStillHoldsTheFocusPipe) {
  RuntimeFolder runtime;
  ::setenv("TMPDIR", runtime.Home().Tmp().c_str(), 1);
  EXPECT_EQ(FocusPipe::FocusSocketPath("vk-focus-t", {}), FocusPipe::SocketPath("vk-focus-t"));
  EXPECT_EQ(FocusPipe::SocketPath("vk-focus-t"), runtime.Home().Tmp().string() + "/CoreFxPipe_vk-focus-t");
}

TEST(FocusPipe, ASocketPlantedInTmpByAnotherUserNoLongerStopsTheHandOver) {
  VELKORAND_NEED(::geteuid() == 0, "switching to another user needs root");
  RuntimeFolder runtime;
  // /tmp is shared by the whole machine, so the process id keeps test runs at the same time apart.
  const std::string name = "vk-focus-planted-" + std::to_string(::getpid());
  const std::string planted = "/tmp/CoreFxPipe_" + name;
  // A socket file left under this name would make the child's bind fail, and it would never print
  // "ready".
  std::filesystem::remove(planted);
  InstanceChild other({"as-user", std::to_string(Nobody), "listen", planted});
  ASSERT_EQ(other.ReadLine(), "ready");

  // Atomic because the listener's callback raises it while this thread polls it. It is declared
  // before the listener so that it outlives the callback that refers to it.
  std::atomic<int> focused{0};
  auto listener = FocusListener::TryStart(name, [&focused] { ++focused; }, 2000ms);
  ASSERT_NE(listener, nullptr);
  EXPECT_TRUE(std::filesystem::is_socket(runtime.Folder() / ("CoreFxPipe_" + name)));
  EXPECT_TRUE(FocusPipe::TrySendFocus(name, 2000ms));
  // A successful send only means that the message was handed over. The callback may run later,
  // hence the wait of up to 10 s.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (focused == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(focused, 1);
  listener->Dispose();
  listener.reset();
  // The child unlinks its socket only once its standard input ends, so the test removes the file
  // itself.
  std::filesystem::remove(planted);
}

}  // namespace
}  // namespace velkorand::launcher::core::instance
