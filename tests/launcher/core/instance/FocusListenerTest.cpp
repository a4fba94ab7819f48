/*
 * Drives the focus listener over real Unix sockets: clients connect to its path, send frames and
 * see whether a focus callback follows or the connection is just closed. The callbacks and log
 * lines are collected under locks, because they can arrive on the listener's thread. Clients are
 * served one after another with one frame each, and several tests rely on that order to show that
 * an earlier client caused no extra focus. Child processes stand in where a second launcher or
 * another user is needed.
 */
#include "launcher/core/instance/FocusListener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/core/base/Hex.h"
#include "launcher/core/base/UnixSocket.h"
#include "launcher/core/instance/FocusPipe.h"
#include "launcher/core/instance/LaunchFrame.h"
#include "launcher/core/instance/SingleInstance.h"
#include "tests/launcher/core/instance/InstanceChild.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::instance {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using tests::InstanceChild;

// Customary uid of the unprivileged user on Linux; the test needs only a user who doesn't own the
// socket.
constexpr uid_t Nobody = 65534;
const std::string Name = "vk-focus-test";

// Counts the focus callbacks, which arrive on the listener's thread.
class FocusCount {
 public:
  // The callback points back at this object, so the counter must outlive the listener. As a
  // fixture member it does, since the tests hold their listener in a local variable.
  std::function<void()> Callback() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  // Answers true once at least `count` calls have come, including those made before the wait.
  // Extra calls don't fail it, so tests that need an exact number also check Now().
  bool WaitFor(int count, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return count_ >= count; });
  }
  int Now() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Puts the body's length in front as four bytes, lowest first: 300 bytes give 2C 01 00 00. Only
// the two low bytes are filled in and the others stay zero, so a body must be shorter than 65536
// bytes.
Bytes Framed(std::string_view body) {
  Bytes frame(4 + body.size());
  frame[0] = static_cast<std::uint8_t>(body.size());
  frame[1] = static_cast<std::uint8_t>(body.size() >> 8);
  std::copy(body.begin(), body.end(), frame.begin() + 4);
  return frame;
}

// Connects, sends `bytes` raw and answers whether the listener then closed the connection
// (a close with bytes left unread reaches the client as a reset).
bool SendAndSeeClosed(const Bytes& bytes, std::chrono::milliseconds wait = 5s) {
  base::UnixSocket client = base::UnixSocket::Connect(FocusPipe::SocketPath(Name), 2s, {}, {});
  if (!bytes.empty()) client.Write(bytes, {});
  // Bounds the read below, so a listener that keeps the connection open fails the test instead of
  // hanging it.
  client.SetDeadline(std::chrono::steady_clock::now() + wait);
  std::uint8_t byte;
  try {
    // Reading zero bytes means the other end closed. A byte sent back would give 1, and so false.
    return client.Read({&byte, 1}, {}) == 0;
  } catch (const base::IoError& error) {
    return error.Code() == ECONNRESET;
  }
}

class FocusListenerTest : public ::testing::Test {
 protected:
  std::unique_ptr<FocusListener> Start(std::chrono::milliseconds readTimeout = 2s) {
    // Answers null when no listener could be started, so tests check the pointer before using it.
    return FocusListener::TryStart(Name, focus_.Callback(), readTimeout,
                                   [this](std::string_view line) { Log(line); });
  }
  void Log(std::string_view line) {
    std::lock_guard lock(logMutex_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(logMutex_);
    return lines_;
  }

  tests::TempHome home_;
  FocusCount focus_;
  std::mutex logMutex_;
  std::vector<std::string> lines_;
};

TEST_F(FocusListenerTest, ASecondClaimHandsOneFocusToTheRunningLauncher) {
  const std::string settings = home_.ConfigHome() / "velkorand-launcher";
  InstanceChild holder({"hold", settings, "--listen", Name});
  ASSERT_EQ(holder.ReadLine(), "taken");
  // Both lines are awaited before the claim, so it can't run ahead of the child's start.
  ASSERT_EQ(holder.ReadLine(), "ready");

  const InstanceClaim claim = SingleInstance::Claim(settings, Name, 2000ms);
  EXPECT_EQ(claim, (InstanceClaim{nullptr, true, std::nullopt}));
  EXPECT_EQ(holder.ReadLine(), "focus 1");
  // Silence for half a second shows that the claim sent one focus and not two.
  EXPECT_EQ(holder.ReadLine(500ms), std::nullopt);

  EXPECT_TRUE(FocusPipe::TrySendFocus(Name, 2000ms));
  EXPECT_EQ(holder.ReadLine(), "focus 2");
}

TEST_F(FocusListenerTest, IgnoresEverythingButTheFocusMessage) {
  // Longer than the 5 s that SendAndSeeClosed waits, so a close seen there can't come from the
  // read time-out.
  auto listener = Start(10s);
  ASSERT_NE(listener, nullptr);
  Bytes oversized(68, '{');
  // All four length bytes are FF, announcing 4294967295 bytes, while only 64 follow.
  std::fill_n(oversized.begin(), 4, 0xFF);
  Bytes over65536{0x01, 0x00, 0x01, 0x00};  // 65537
  // The near misses show that the type must match exactly, in case and without a trailing space.
  // In the last framed body C3 is followed by 28, which is not valid UTF-8.
  const Bytes refused[] = {
      Framed("garbage"),
      Framed(R"({"type": "Focus"})"),
      Framed(R"({"type": "focus "})"),
      Framed(R"({"kind": "focus"})"),
      Framed(R"(["focus"])"),
      Framed("{\"type\": \"f\xC3\x28\"}"),
      oversized,
      over65536,
  };
  for (const Bytes& bytes : refused) {
    // Each is closed after its one frame, well before the 10 s read time-out: an oversized
    // length is refused without waiting for a body.
    EXPECT_TRUE(SendAndSeeClosed(bytes));
  }
  EXPECT_EQ(focus_.Now(), 0);
  EXPECT_TRUE(SendAndSeeClosed(Framed(FocusPipe::FocusMessage)));
  EXPECT_TRUE(focus_.WaitFor(1));
  // Anything after the first frame is not read.
  const Bytes once = Framed(FocusPipe::FocusMessage);
  // Two complete focus frames sent over one connection, of which only the first may count.
  Bytes twice(once.size() * 2);
  std::copy(once.begin(), once.end(), twice.begin());
  std::copy(once.begin(), once.end(), twice.begin() + static_cast<std::ptrdiff_t>(once.size()));
  EXPECT_TRUE(SendAndSeeClosed(twice));
  // Also acts as a marker: clients are served in order, so a focus from the second frame above
  // would be counted before this one. The total is then 1 + 1 + 1 = 3, and 4 if that frame had
  // been read.
  EXPECT_TRUE(SendAndSeeClosed(Framed(FocusPipe::FocusMessage)));
  EXPECT_TRUE(focus_.WaitFor(3));
  EXPECT_EQ(focus_.Now(), 3);
}

TEST_F(FocusListenerTest, DropsASilentClientAfterTheReadTimeOutAndServesTheNext) {
  auto listener = Start(2s);
  ASSERT_NE(listener, nullptr);
  const auto start = std::chrono::steady_clock::now();
  base::UnixSocket silent = base::UnixSocket::Connect(FocusPipe::SocketPath(Name), 2s, {}, {});
  // The silent client is served first, so this message waits in line until that client is dropped.
  EXPECT_TRUE(FocusPipe::TrySendFocus(Name, 2000ms));
  ASSERT_TRUE(focus_.WaitFor(1));
  // The limit is 100 ms below the 2 s time-out, which leaves some slack in the timing.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
  std::uint8_t byte;
  silent.SetDeadline(std::chrono::steady_clock::now() + 5s);
  EXPECT_EQ(silent.Read({&byte, 1}, {}), 0u);
}

TEST_F(FocusListenerTest, AfterDisposeASenderFailsWithinItsTimeOut) {
  auto listener = Start();
  ASSERT_NE(listener, nullptr);
  EXPECT_TRUE(FocusPipe::TrySendFocus(Name, 2000ms));
  ASSERT_TRUE(focus_.WaitFor(1));
  listener->Dispose();
  // The loop ends on its own thread, so the socket file is looked for only after that.
  ASSERT_TRUE(listener->Loop().WaitFor(2s));
  // Looks at the path itself without following a link, so even a dangling link would count as
  // still there.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(FocusPipe::SocketPath(Name))));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FocusPipe::TrySendFocus(Name, 300ms));
  // Far above the 300 ms asked for, so a slow machine doesn't fail the test, yet a sender that
  // hangs does.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(focus_.Now(), 1);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(FocusListenerTest, DisposeEndsAListenerWaitingForAFrame) {
  // With a minute to read, only Dispose can end the loop within the 2 s allowed below.
  auto listener = Start(60s);
  ASSERT_NE(listener, nullptr);
  base::UnixSocket silent = base::UnixSocket::Connect(FocusPipe::SocketPath(Name), 2s, {}, {});
  // Gives the listener time to accept the client and start reading; otherwise Dispose could find
  // it still waiting for a connection.
  std::this_thread::sleep_for(100ms);
  listener->Dispose();
  EXPECT_TRUE(listener->Loop().WaitFor(2s));
}

TEST_F(FocusListenerTest, EndsWithALogLineWhenThePipeCannotBeMadeAgain) {
  int calls = 0;
  // Makes the first pipe and refuses each later one. The listener needs a new pipe after serving a
  // client, so the focus sent below sets off the failing tries.
  const auto onlyOnce = [&calls](const std::string& name) -> std::unique_ptr<NamedPipeServer> {
    return ++calls == 1 ? FocusListener::TryCreate(name) : nullptr;
  };
  auto listener = FocusListener::TryStart(
      Name, focus_.Callback(), 2s, [this](std::string_view line) { Log(line); }, onlyOnce, 10);
  ASSERT_NE(listener, nullptr);
  EXPECT_TRUE(FocusPipe::TrySendFocus(Name, 2000ms));
  ASSERT_TRUE(listener->Loop().WaitFor(10s));
  EXPECT_EQ(focus_.Now(), 1);
  // One pipe at the start and then ten failed tries. The plain counter can be read here because
  // the loop has ended.
  EXPECT_EQ(calls, 11);
  EXPECT_EQ(Lines(), std::vector<std::string>{"[LAUNCHER] the focus pipe couldn't be made again after 10 tries: a "
                                              "second start can't bring this window forward"});
  EXPECT_FALSE(FocusPipe::TrySendFocus(Name, 200ms));
}

TEST_F(FocusListenerTest, DoesNotStartWithoutAFirstPipe) {
  int calls = 0;
  const auto never = [&calls](const std::string&) -> std::unique_ptr<NamedPipeServer> {
    ++calls;
    return nullptr;
  };
  EXPECT_EQ(FocusListener::TryStart(Name, focus_.Callback(), 2s, [this](std::string_view l) { Log(l); }, never, 10),
            nullptr);
  // The ten tries are for making a pipe again; a failed first one ends the start at once, without
  // a log line.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(Lines().empty());

  // Another file in the pipe's place: no pipe, so no listener.
  tests::WriteFile(FocusPipe::SocketPath(Name), "not a socket");
  // The file is neither removed nor replaced to make room for the socket.
  EXPECT_EQ(Start(), nullptr);
}

TEST_F(FocusListenerTest, ATemporaryFolderTooDeepForASocketIsLogged) {
  // Linux has 108 bytes for a socket path, and this folder name alone takes 100 of them.
  const std::string deep = home_.Root().string() + "/" + std::string(100, 'd');
  std::filesystem::create_directories(deep);
  ::setenv("TMPDIR", deep.c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Start(), nullptr);
  EXPECT_FALSE(FocusPipe::TrySendFocus(Name, 100ms));
  const std::string logged = ::testing::internal::GetCapturedStderr();
  const std::string line = "[LAUNCHER] the pipe path " + FocusPipe::SocketPath(Name) + " is ";
  EXPECT_NE(logged.find(line), std::string::npos) << logged;
  // Searches on from just past the first match: the failed start and the failed send each log the
  // line.
  EXPECT_NE(logged.find(line, logged.find(line) + 1), std::string::npos) << logged;
}

TEST_F(FocusListenerTest, TurnsAwayAClientOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  auto listener = Start();
  ASSERT_NE(listener, nullptr);
  // Lets other users pass through both folders, so the refusal below comes from the socket file's
  // own mode and not from a folder above it.
  std::filesystem::permissions(home_.Root(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  std::filesystem::permissions(home_.Tmp(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  const std::string path = FocusPipe::SocketPath(Name);
  // Written as hex so that the frame's zero bytes can travel in a command-line argument.
  const std::string hex = base::Hex::Lower(Framed(FocusPipe::FocusMessage));

  // The socket file lets only its owner in.
  {
    InstanceChild other({"as-user", std::to_string(Nobody), "connect", path, hex});
    EXPECT_EQ(other.ReadLine(), "connect failed " + std::to_string(EACCES));
  }
  // And a client of another user that gets through all the same is turned away unheard.
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  {
    InstanceChild other({"as-user", std::to_string(Nobody), "connect", path, hex});
    EXPECT_EQ(other.ReadLine(), "connected");
    // The connection was made and a valid focus frame was given to the child, so it is the
    // listener that turns it away, by its user.
    EXPECT_EQ(other.ReadLine(), "closed");
  }
  // The listener must still serve its own user after turning a client away.
  EXPECT_TRUE(FocusPipe::TrySendFocus(Name, 2000ms));
  ASSERT_TRUE(focus_.WaitFor(1));
  // Leaves time for a late callback from the refused client, which would raise the count to 2.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(focus_.Now(), 1);
}

}  // namespace
}  // namespace velkorand::launcher::core::instance
