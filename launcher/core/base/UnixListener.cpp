#include "launcher/core/base/UnixListener.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/SocketWait.h"

namespace velkorand::launcher::core::base {
namespace {

constexpr int Backlog = 16;

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// True only when the kernel says that no socket is bound at the file any more. Anything else
// (a listener, a full backlog, a socket of another kind, a probe that can't be made) may be a
// live socket, and its file is left alone.
bool IsAbandoned(const sockaddr_un& address) {
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!probe) return false;
  const int result = ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return result != 0 && errno == ECONNREFUSED;
}

// A socket file of this user left by a listener that is gone is removed, so that a launcher
// that was killed does not keep every later one from listening.
void RemoveStaleSocket(const std::string& path, const sockaddr_un& address) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return;
  if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return;
  if (!IsAbandoned(address)) return;
  ::unlink(path.c_str());
}

}  // namespace

UnixListener UnixListener::Listen(const std::string& path, const SocketLog& log) {
  UnixSocket::CheckPathLength(path, log);
  const sockaddr_un address = AddressOf(path);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    const int code = errno;
    throw IoError::FromErrno("can't make a socket", code);
  }
  RemoveStaleSocket(path, address);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int code = errno;
    throw IoError::FromErrno("can't bind the pipe " + path, code);
  }
  // From here on the file is ours: remove it again if any later step fails.
  struct stat info {};
  if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::lstat(path.c_str(), &info) != 0) {
    const int code = errno;
    ::unlink(path.c_str());
    throw IoError::FromErrno("can't restrict the pipe " + path + " to its owner", code);
  }
  UnixListener listener(path, std::move(fd), info.st_dev, info.st_ino);
  if (::listen(listener.fd_.Get(), Backlog) != 0) {
    const int code = errno;
    throw IoError::FromErrno("can't listen on the pipe " + path, code);
  }
  return listener;
}

UnixListener::~UnixListener() {
  if (!fd_) return;  // moved from
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
}

UnixSocket UnixListener::Accept(const std::stop_token& stop) {
  for (;;) {
    ThrowIfStopped(stop);
    UniqueFd client(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (client) {
      const PeerCredentials peer = PeerOf(client.Get());
      if (peer.Uid != ::geteuid()) throw ForeignPeer(peer.Uid);
      return UnixSocket(std::move(client));
    }
    const int code = errno;
    // A client that gave up while queued is no failure of the listener.
    if (code == EINTR || code == ECONNABORTED) continue;
    if (code != EAGAIN && code != EWOULDBLOCK) throw IoError::FromErrno("can't accept on the pipe " + path_, code);
    SocketWait::For(fd_.Get(), POLLIN, stop, std::nullopt);
  }
}

}  // namespace velkorand::launcher::core::base
