#include "launcher/core/instance/FocusPipe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "launcher/core/base/UnixListener.h"
#include "launcher/core/instance/LaunchFrame.h"
#include "tests/launcher/core/instance/InstanceChild.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::instance {
namespace {

using namespace std::chrono_literals;
using tests::InstanceChild;

constexpr uid_t Nobody = 65534;

TEST(FocusPipe, NamesThePipeAfterTheUsersEffectiveId) {
  // SHA-256 of the three bytes "501" begins 1158e7e12c5e7362.
  EXPECT_EQ(FocusPipe::Name("501"), "vk-focus-1158e7e12c5e7362");
  EXPECT_EQ(FocusPipe::CurrentUserKey(), std::to_string(::geteuid()));
  EXPECT_EQ(FocusPipe::TryForCurrentUser(), FocusPipe::Name(std::to_string(::geteuid())));
  EXPECT_EQ(FocusPipe::FocusMessage.size(), 17u);
}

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
  EXPECT_TRUE(FocusPipe::TrySendFocus("vk-focus-t", 1000ms));
  base::UnixSocket server = listener.Accept({});
  const auto body = LaunchFrame::ReadAsync(server, {});
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(std::string(body->begin(), body->end()), R"({"type": "focus"})");
  EXPECT_EQ(LaunchFrame::ReadAsync(server, {}), std::nullopt);
}

TEST(FocusPipe, SendingWithoutAListenerFailsWithinTheTimeOut) {
  tests::TempHome home;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FocusPipe::TrySendFocus("vk-focus-none", 300ms));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 5s);
}

TEST(FocusPipe, ForwardsOnlyWhenTheSocketFileExists) {
  tests::TempHome home;
  std::vector<std::string> asked;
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
  std::filesystem::permissions(home.Root(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  std::filesystem::permissions(shared, std::filesystem::perms::all);
  ::setenv("TMPDIR", shared.c_str(), 1);

  InstanceChild other({"as-user", std::to_string(Nobody), "listen", FocusPipe::SocketPath("vk-focus-o")});
  ASSERT_EQ(other.ReadLine(), "ready");
  EXPECT_FALSE(FocusPipe::TrySendFocus("vk-focus-o", 500ms));
}

}  // namespace
}  // namespace velkorand::launcher::core::instance
