#pragma once
// One server instance of a named local pipe: it waits for one client, then is the stream of that
// connection. Instances of one name share the listening socket at FocusPipe::SocketPath(name),
// so a replacement instance made while a connection is being served already takes the next
// client; at most `maxInstances` exist per name at one time. The socket file lives as long as
// any instance of the name. An instance is used by one thread at a time (one reader, one
// writer); Create may be called from any thread.
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "launcher/core/base/ByteStream.h"
#include "launcher/core/base/SocketWait.h"
#include "launcher/core/base/UnixSocket.h"

namespace velkorand::launcher::core::instance {

class NamedPipeServer final : public base::ByteStream {
 public:
  // A new listening instance. Throws IoError: EBUSY when `maxInstances` instances of the name
  // exist already, or what making the listening socket met.
  static std::unique_ptr<NamedPipeServer> Create(const std::string& name, int maxInstances,
                                                 const base::SocketLog& log);
  // The same with the socket file at `path` rather than at the name's place in the temporary folder.
  static std::unique_ptr<NamedPipeServer> CreateAt(const std::string& path, const std::string& name, int maxInstances,
                                                   const base::SocketLog& log);

  NamedPipeServer(const NamedPipeServer&) = delete;
  NamedPipeServer& operator=(const NamedPipeServer&) = delete;
  ~NamedPipeServer() override;

  // Waits for a client of this user and connects to it. Throws base::ForeignPeer for a client
  // of another user (turned away), base::Cancelled on a stop request, IoError otherwise. Called
  // once per instance.
  void WaitForConnection(const std::stop_token& stop);
  bool IsConnected() const noexcept { return connection_.has_value(); }

  // Gives up this instance's share of the listening socket while its connection goes on. When
  // no other instance of the name holds it, the socket closes and its file goes, so a later
  // client is refused at once instead of waiting in a queue nobody will serve.
  void StopListening();

  // The connected client's credentials; throws when not connected.
  base::PeerCredentials Peer() const;
  // See base::UnixSocket::SetDeadline; for the connection, once there is one.
  void SetDeadline(base::SteadyDeadline deadline);

  std::size_t Read(std::span<std::uint8_t> buffer, std::stop_token stop) override;
  void Write(std::span<const std::uint8_t> data, std::stop_token stop) override;
  void Flush(std::stop_token stop) override;

  struct Shared;

 private:
  NamedPipeServer(std::string path, std::shared_ptr<Shared> shared)
      : path_(std::move(path)), shared_(std::move(shared)) {}
  base::UnixSocket& Connection();

  std::string path_;
  std::shared_ptr<Shared> shared_;
  std::optional<base::UnixSocket> connection_;
};

}  // namespace velkorand::launcher::core::instance
