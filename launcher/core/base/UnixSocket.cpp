/*
 * Connects to a Unix-domain stream socket and moves bytes over it, with its waits open to a stop
 * request. Descriptors are non-blocking: a call is tried first, and only when the kernel says it
 * would block does SocketWait wait for readiness, after which the loop tries again. Connect runs
 * against the caller's timeout, Read and Write against deadline_. Connect hands out a socket only
 * after the peer's user id matched this process's.
 */
#include "launcher/core/base/UnixSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "launcher/core/base/Cancelled.h"

namespace velkorand::launcher::core::base {
namespace {

// How long a client waits before it knocks again on a pipe that nobody listens on yet.
constexpr std::chrono::milliseconds RetryPause{20};

// Copies without a bound check, so the path must have passed CheckPathLength first.
sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// A connect that may be tried again: nobody listens yet, or the backlog is full for a moment.
bool WorthRetrying(int code) { return code == ENOENT || code == ECONNREFUSED || code == EAGAIN; }

}  // namespace

ForeignPeer::ForeignPeer(uid_t uid)
    : IoError(fmt::format("the pipe's peer runs as another user (uid {}) and was turned away", uid), EACCES),
      uid_(uid) {}

PeerCredentials PeerOf(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    const int code = errno;
    throw IoError::FromErrno("can't read the pipe peer's credentials", code);
  }
  return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

UnixSocket::UnixSocket(UniqueFd fd) : fd_(std::move(fd)) {
  // Read and Write depend on EAGAIN to notice a stop or the deadline; a descriptor left blocking
  // would hold them inside recv or send. The flags already set are kept.
  const int flags = ::fcntl(fd_.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd_.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    const int code = errno;
    throw IoError::FromErrno("can't make the socket non-blocking", code);
  }
}

void UnixSocket::CheckPathLength(const std::string& path, const SocketLog& log) {
  if (path.size() <= MaxPathBytes && path.find('\0') == std::string::npos) return;
  const std::string message =
      fmt::format("the pipe path {} is {} bytes, longer than the {} a Unix socket path may have", path, path.size(),
                  MaxPathBytes);
  if (log) log("[LAUNCHER] " + message);
  throw IoError(message, ENAMETOOLONG);
}

UnixSocket UnixSocket::Connect(const std::string& path, std::chrono::milliseconds timeout, const std::stop_token& stop,
                               const SocketLog& log) {
  CheckPathLength(path, log);
  const sockaddr_un address = AddressOf(path);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    ThrowIfStopped(stop);
    // A new socket for each try, since the state of one whose connect failed is unspecified.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
      const int code = errno;
      throw IoError::FromErrno("can't make a socket", code);
    }
    int result;
    do {
      result = ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
      const PeerCredentials peer = PeerOf(fd.Get());
      // Checked before the caller can send a byte; on a mismatch the throw closes fd.
      if (peer.Uid != ::geteuid()) throw ForeignPeer(peer.Uid);
      return UnixSocket(std::move(fd));
    }
    const int code = errno;
    if (!WorthRetrying(code)) throw IoError::FromErrno("can't connect to " + path, code);
    const auto now = std::chrono::steady_clock::now();
    // Tested after a try, so a timeout of 0 still knocks once.
    if (now >= deadline) {
      throw IoError(fmt::format("nothing answered on {} within {} ms (errno {})", path, timeout.count(), code),
                    ETIMEDOUT);
    }
    // With 5 ms left this pauses 5, not 20; 0.4 ms is rounded up to 1, because rounding down to 0
    // would make the loop spin until the deadline.
    SocketWait::Pause(std::min(RetryPause, std::chrono::ceil<std::chrono::milliseconds>(deadline - now)), stop);
  }
}

// Answers what one recv delivers, which may be less than the buffer holds; 0 for a buffer with
// room means the peer closed its end.
std::size_t UnixSocket::Read(std::span<std::uint8_t> buffer, std::stop_token stop) {
  if (buffer.empty()) return 0;
  for (;;) {
    ThrowIfStopped(stop);
    const ssize_t n = ::recv(fd_.Get(), buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    const int code = errno;
    if (code == EINTR) continue;
    if (code != EAGAIN && code != EWOULDBLOCK) throw IoError::FromErrno("can't read from the pipe", code);
    SocketWait::For(fd_.Get(), POLLIN, stop, deadline_);
  }
}

// Returns once the kernel has taken all the data. A throw midway leaves the part already taken on
// its way to the peer, so the same data can't simply be sent again.
void UnixSocket::Write(std::span<const std::uint8_t> data, std::stop_token stop) {
  while (!data.empty()) {
    ThrowIfStopped(stop);
    // MSG_NOSIGNAL: a peer that went away is an error of this call, not a SIGPIPE for the process.
    const ssize_t n = ::send(fd_.Get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data = data.subspan(static_cast<std::size_t>(n));
      continue;
    }
    const int code = errno;
    if (code == EINTR) continue;
    if (code != EAGAIN && code != EWOULDBLOCK) throw IoError::FromErrno("can't write to the pipe", code);
    SocketWait::For(fd_.Get(), POLLOUT, stop, deadline_);
  }
}

PeerCredentials UnixSocket::Peer() const { return PeerOf(fd_.Get()); }

}  // namespace velkorand::launcher::core::base
