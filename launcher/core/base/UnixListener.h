#pragma once
// A listening Unix-domain stream socket at a path: the server side of a local pipe. The socket
// file is readable and writable by its owner only, and a client of another user is turned away
// even if it got through (UnixListener::Accept checks SO_PEERCRED). Closing the listener removes
// the socket file, unless another listener has replaced it since. Accept may be called from
// several threads at once; a stop request ends a waiting Accept at once.
#include <stop_token>
#include <string>
#include <sys/types.h>

#include "launcher/core/base/UnixSocket.h"
#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::base {

class UnixListener {
 public:
  // Binds and listens at `path`. A socket file of this user that nobody answers on any more
  // (left by a process that died) is replaced; anything else at the path makes the bind fail
  // with EADDRINUSE. Throws IoError; a path the kernel can't take is also logged.
  static UnixListener Listen(const std::string& path, const SocketLog& log);

  UnixListener(UnixListener&&) noexcept = default;
  UnixListener& operator=(UnixListener&&) noexcept = delete;
  ~UnixListener();

  // Waits for the next client of this user. Throws ForeignPeer for a client of another user
  // (already disconnected), Cancelled on a stop request, IoError otherwise.
  UnixSocket Accept(const std::stop_token& stop);

  const std::string& Path() const noexcept { return path_; }

 private:
  UnixListener(std::string path, UniqueFd fd, dev_t device, ino_t inode)
      : path_(std::move(path)), fd_(std::move(fd)), device_(device), inode_(inode) {}

  std::string path_;
  UniqueFd fd_;
  // The socket file this listener made, so that closing never removes a successor's file.
  dev_t device_;
  ino_t inode_;
};

}  // namespace velkorand::launcher::core::base
