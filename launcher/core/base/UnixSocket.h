#pragma once
// One connected Unix-domain stream socket: the stream of a local pipe's connection, on either
// end. Both ends only ever talk to a peer of the same user: Connect checks the listener's
// credentials, UnixListener::Accept the client's. One thread reads and one writes at a time;
// SetDeadline and Peer may be called between operations. A stop request ends a waiting call.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "launcher/core/base/ByteStream.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/SocketWait.h"
#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::base {

// Who is on the other end, as the kernel recorded it when the connection was made.
struct PeerCredentials {
  pid_t Pid = 0;
  uid_t Uid = 0;
  gid_t Gid = 0;

  bool operator==(const PeerCredentials&) const = default;
};

// The peer runs as another user; the connection was closed without a byte exchanged.
class ForeignPeer : public IoError {
 public:
  explicit ForeignPeer(uid_t uid);
  uid_t Uid() const noexcept { return uid_; }

 private:
  uid_t uid_;
};

// One line for the launcher log.
using SocketLog = std::function<void(std::string_view line)>;

class UnixSocket final : public ByteStream {
 public:
  // The longest socket path the kernel takes (sun_path holds 108 bytes with the closing NUL).
  static constexpr std::size_t MaxPathBytes = 107;

  // Takes over a connected stream socket; makes it non-blocking.
  explicit UnixSocket(UniqueFd fd);

  // Connects to the listener at `path`, trying again while nobody listens there yet, until
  // `timeout` has passed. Throws IoError (ETIMEDOUT when the time ran out, ENAMETOOLONG for a
  // path the kernel can't take, which is also logged), ForeignPeer for a listener of another
  // user, Cancelled on a stop request.
  static UnixSocket Connect(const std::string& path, std::chrono::milliseconds timeout, const std::stop_token& stop,
                            const SocketLog& log);

  // Throws IoError with ENAMETOOLONG, after logging it, when the kernel can't take `path`.
  static void CheckPathLength(const std::string& path, const SocketLog& log);

  std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token stop) override;
  void Write(std::span<const std::uint8_t> data, std::stop_token stop) override;
  // A socket keeps nothing back: Write has handed every byte to the kernel when it returns.
  void Flush(std::stop_token) override {}

  // A later Read or Write that has to wait fails with IoError ETIMEDOUT once `deadline` has
  // passed; none lifts it.
  void SetDeadline(SteadyDeadline deadline) noexcept { deadline_ = deadline; }

  // The peer's process, user and group (SO_PEERCRED); throws IoError when they can't be read.
  PeerCredentials Peer() const;

  int Fd() const noexcept { return fd_.Get(); }

 private:
  UniqueFd fd_;
  SteadyDeadline deadline_;
};

// The credentials of the peer of a connected Unix socket.
PeerCredentials PeerOf(int fd);

}  // namespace velkorand::launcher::core::base
