/*
 * Exercises the listener and the socket over real Unix sockets in a temporary home: which files a
 * listener may replace or remove, how long a connect or a read waits, and which error each failure
 * carries. The cases take their paths from the fixture and hand its log callback to both classes,
 * so a test can check what was logged and that a success logs nothing. One helper turns a thrown
 * error into a plain errno value for comparison. Where a call would block for good, it runs on a
 * second thread and the test ends it with a stop request or a connection.
 */
#include "launcher/core/base/UnixSocket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/UnixListener.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::base {
namespace {

using namespace std::chrono_literals;

class UnixSocketTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) { return (home_.Tmp() / name).string(); }

  std::vector<std::string> lines_;
  SocketLog log_ = [this](std::string_view line) { lines_.emplace_back(line); };
  tests::TempHome home_;
};

// Gives the code of the IoError the action throws, or 0 when it returns normally, so an expected
// errno never matches a success. Exceptions of other types pass through and fail the calling test.
int ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const IoError& error) {
    return error.Code();
  }
  return 0;
}

// Leaves a socket file behind with nobody listening, as a killed process does.
void LeaveStaleSocket(const std::string& path) {
  // Closing a bound Unix socket doesn't unlink its file, so the file stays when this descriptor
  // closes at the end of the function.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // copy adds no terminating null; the zeroed struct supplies it as long as the path is shorter
  // than sun_path.
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
}

TEST_F(UnixSocketTest, ListensOwnerOnlyAndConnectsPeersOfThisUser) {
  const std::string path = PathOf("CoreFxPipe_a");
  UnixListener listener = UnixListener::Listen(path, log_);
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // The mask drops the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  UnixSocket client = UnixSocket::Connect(path, 1s, {}, log_);
  UnixSocket server = listener.Accept({});
  // Both ends live in this process, so the peer's ids must be the test's own.
  EXPECT_EQ(server.Peer().Pid, ::getpid());
  EXPECT_EQ(server.Peer().Uid, ::geteuid());
  EXPECT_EQ(client.Peer().Uid, ::geteuid());
  const std::uint8_t hello[] = {'h', 'i'};
  client.Write(hello, {});
  std::uint8_t got[8];
  // Two bytes arrive in a buffer of eight: a read returns what is there and doesn't wait to fill
  // it.
  EXPECT_EQ(server.Read(got, {}), 2u);
  EXPECT_TRUE(lines_.empty());
}

TEST_F(UnixSocketTest, ReplacesAStaleSocketButNotALiveOneOrAnotherFile) {
  const std::string stale = PathOf("CoreFxPipe_stale");
  LeaveStaleSocket(stale);
  UnixListener replaced = UnixListener::Listen(stale, log_);
  UnixSocket::Connect(stale, 1s, {}, log_);

  // The file now belongs to a listener that answers, so the same call that replaced the stale file
  // has to refuse.
  EXPECT_EQ(ErrorOf([&] { UnixListener::Listen(stale, log_); }), EADDRINUSE);
  UnixSocket::Connect(stale, 1s, {}, log_);  // the live listener still has its file

  const std::string file = PathOf("CoreFxPipe_file");
  tests::WriteFile(file, "keep");
  EXPECT_EQ(ErrorOf([&] { UnixListener::Listen(file, log_); }), EADDRINUSE);
  EXPECT_EQ(tests::ReadFile(file), "keep");
}

TEST_F(UnixSocketTest, LeavesALiveSocketOfAnotherKindInPlace) {
  // A socket that a stream connect can't reach is not therefore one that nobody uses.
  const std::string path = PathOf("CoreFxPipe_datagram");
  // Linux answers a stream connect to a datagram socket with EPROTOTYPE, not with the ECONNREFUSED
  // of a stale stream socket, so a failed connect alone doesn't prove that a file is abandoned.
  UniqueFd datagram(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(::bind(datagram.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  EXPECT_EQ(ErrorOf([&] { UnixListener::Listen(path, log_); }), EADDRINUSE);
  UniqueFd sender(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const char hello[] = "hi";
  const ssize_t sent = ::sendto(sender.Get(), hello, 2, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // Saved at once, because the assertion and its message may make calls that change errno.
  const int code = errno;
  EXPECT_EQ(sent, 2) << "the datagram socket lost its file: " << std::strerror(code);
}

TEST_F(UnixSocketTest, ClosingRemovesOnlyItsOwnSocketFile) {
  const std::string path = PathOf("CoreFxPipe_b");
  { UnixListener listener = UnixListener::Listen(path, log_); }
  // symlink_status doesn't follow links, so even a dangling link left at the path would count as
  // existing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));

  std::optional<UnixListener> old(UnixListener::Listen(path, log_));
  ::unlink(path.c_str());
  UnixListener successor = UnixListener::Listen(path, log_);
  // The path now names the successor's file. If closing the old listener removed whatever is at
  // its path, the connect below would find nothing.
  old.reset();
  UnixSocket::Connect(path, 1s, {}, log_);
}

TEST_F(UnixSocketTest, RefusesAndLogsAPathTheKernelCannotTake) {
  const std::string base = home_.Tmp().string() + "/";
  // Pads the name to exactly the limit: with a base of 40 bytes, 67 letters are added to make 107.
  // One more letter gives the 108 that must be refused.
  const std::string fits = base + std::string(UnixSocket::MaxPathBytes - base.size(), 'p');
  const std::string tooLong = fits + "p";
  ASSERT_EQ(fits.size(), 107u);
  UnixListener listener = UnixListener::Listen(fits, log_);
  UnixSocket::Connect(fits, 1s, {}, log_);
  EXPECT_TRUE(lines_.empty());

  EXPECT_EQ(ErrorOf([&] { UnixListener::Listen(tooLong, log_); }), ENAMETOOLONG);
  EXPECT_EQ(ErrorOf([&] { UnixSocket::Connect(tooLong, 1s, {}, log_); }), ENAMETOOLONG);
  // Each refusal writes one line, the listener's first and then the connect's.
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(lines_[0], "[LAUNCHER] the pipe path " + tooLong +
                           " is 108 bytes, longer than the 107 a Unix socket path may have");
}

TEST_F(UnixSocketTest, ConnectWaitsForALateListenerAndGivesUpAfterItsTimeOut) {
  const std::string path = PathOf("CoreFxPipe_late");
  const auto start = std::chrono::steady_clock::now();
  // The missing file alone would be ENOENT; ETIMEDOUT shows that the connect kept trying until its
  // time was up.
  EXPECT_EQ(ErrorOf([&] { UnixSocket::Connect(path, 200ms, {}, log_); }), ETIMEDOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

  std::promise<void> listening;
  std::thread late([&] {
    std::this_thread::sleep_for(150ms);
    UnixListener listener = UnixListener::Listen(path, log_);
    listening.set_value();
    // Keeps the listener alive until the client is in; leaving the lambda earlier would close it
    // and remove the file.
    listener.Accept({});
  });
  UnixSocket client = UnixSocket::Connect(path, 5s, {}, log_);
  late.join();
}

TEST_F(UnixSocketTest, AStopRequestWakesABlockedAcceptAndABlockedRead) {
  UnixListener listener = UnixListener::Listen(PathOf("CoreFxPipe_stop"), log_);
  std::stop_source stopAccept;
  auto accepting = std::async(std::launch::async, [&] { listener.Accept(stopAccept.get_token()); });
  // Still pending after 100 ms, so the stop request below meets a call that is really waiting.
  EXPECT_EQ(accepting.wait_for(100ms), std::future_status::timeout);
  stopAccept.request_stop();
  ASSERT_EQ(accepting.wait_for(5s), std::future_status::ready);
  EXPECT_THROW(accepting.get(), Cancelled);

  // The same listener is used again: a stop ends one Accept and leaves the listener open.
  UnixSocket client = UnixSocket::Connect(listener.Path(), 1s, {}, log_);
  UnixSocket server = listener.Accept({});
  std::stop_source stopRead;
  auto reading = std::async(std::launch::async, [&] {
    std::uint8_t byte;
    server.Read({&byte, 1}, stopRead.get_token());
  });
  EXPECT_EQ(reading.wait_for(100ms), std::future_status::timeout);
  stopRead.request_stop();
  ASSERT_EQ(reading.wait_for(5s), std::future_status::ready);
  EXPECT_THROW(reading.get(), Cancelled);
}

TEST_F(UnixSocketTest, AReadThatWaitsPastTheDeadlineTimesOut) {
  UnixListener listener = UnixListener::Listen(PathOf("CoreFxPipe_deadline"), log_);
  UnixSocket client = UnixSocket::Connect(listener.Path(), 1s, {}, log_);
  UnixSocket server = listener.Accept({});
  server.SetDeadline(std::chrono::steady_clock::now() + 100ms);
  std::uint8_t byte;
  // The read is given no stop token, so only the deadline set on the socket can end it.
  EXPECT_EQ(ErrorOf([&] { server.Read({&byte, 1}, {}); }), ETIMEDOUT);
}

TEST_F(UnixSocketTest, WritingToAClosedPeerFailsWithoutASignal) {
  UnixListener listener = UnixListener::Listen(PathOf("CoreFxPipe_gone"), log_);
  std::optional<UnixSocket> client(UnixSocket::Connect(listener.Path(), 1s, {}, log_));
  UnixSocket server = listener.Accept({});
  client.reset();
  const std::vector<std::uint8_t> data(1 << 20, 'd');
  // A plain write to a closed peer raises SIGPIPE, which by default kills the process; here the
  // failure has to come back as an error code.
  EXPECT_EQ(ErrorOf([&] { server.Write(data, {}); }), EPIPE);
}

}  // namespace
}  // namespace velkorand::launcher::core::base
