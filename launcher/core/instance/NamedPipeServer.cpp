/*
 * Lets the instances of one socket path share a single listening socket through a process-wide
 * registry. Creating an instance finds the live listener of its path or opens one, and counts the
 * instance in; the instance then accepts one client, and its reads, writes and flushes go to that
 * connection. The registry's lock covers the map, the counts and the opening of a listener, while
 * waiting for a client and the traffic run outside it.
 */
#include "launcher/core/instance/NamedPipeServer.h"

#include <cerrno>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "launcher/core/base/UnixListener.h"
#include "launcher/core/instance/FocusPipe.h"

namespace velkorand::launcher::core::instance {

struct NamedPipeServer::Shared {
  explicit Shared(base::UnixListener listener) : Listener(std::move(listener)) {}
  base::UnixListener Listener;
  int Instances = 0;  // under the registry's lock
};

namespace {

// The listening sockets of this process by path; an entry lives while an instance holds it.
struct Registry {
  std::mutex Mutex;
  // Weak, so that the map alone doesn't keep a socket open; the instances own it.
  std::map<std::string, std::weak_ptr<NamedPipeServer::Shared>> Listeners;
};

Registry& Pipes() {
  static Registry* registry = new Registry;  // never destroyed: instances may outlive static teardown
  return *registry;
}

}  // namespace

std::unique_ptr<NamedPipeServer> NamedPipeServer::Create(const std::string& name, int maxInstances,
                                                         const base::SocketLog& log) {
  return CreateAt(FocusPipe::SocketPath(name), name, maxInstances, log);
}

std::unique_ptr<NamedPipeServer> NamedPipeServer::CreateAt(const std::string& path, const std::string& name,
                                                           int maxInstances, const base::SocketLog& log) {
  Registry& registry = Pipes();
  std::lock_guard lock(registry.Mutex);
  // Indexing adds an empty entry for a new path, which is why a failed Listen below has to erase
  // it again.
  std::shared_ptr<Shared> shared = registry.Listeners[path].lock();
  // Counts the instances that still hold a share: with maxInstances 2, a third Create throws EBUSY
  // until one of the two is destroyed or stops listening.
  if (shared && shared->Instances >= maxInstances) {
    throw base::IoError(fmt::format("all {} instances of the pipe {} are busy", maxInstances, name), EBUSY);
  }
  if (!shared) {
    try {
      shared = std::make_shared<Shared>(base::UnixListener::Listen(path, log));
    } catch (...) {
      registry.Listeners.erase(path);
      throw;
    }
    registry.Listeners[path] = shared;
  }
  ++shared->Instances;
  return std::unique_ptr<NamedPipeServer>(new NamedPipeServer(path, std::move(shared)));
}

NamedPipeServer::~NamedPipeServer() {
  connection_.reset();
  StopListening();
}

void NamedPipeServer::StopListening() {
  // A share is given back once; the destructor can follow an earlier StopListening without
  // lowering the count twice.
  if (!shared_) return;
  Registry& registry = Pipes();
  std::lock_guard lock(registry.Mutex);
  if (--shared_->Instances == 0) registry.Listeners.erase(path_);
  // Under the lock: when this was the last instance, the listener closes here and removes its
  // socket file before another Create of the name can make a new one.
  shared_.reset();
}

void NamedPipeServer::WaitForConnection(const std::stop_token& stop) {
  if (connection_) throw base::IoError("the pipe instance is connected already", EISCONN);
  if (!shared_) throw base::IoError("the pipe instance no longer listens", EINVAL);
  // When Accept throws, nothing has been stored yet and the instance stays unconnected.
  connection_.emplace(shared_->Listener.Accept(stop));
}

base::UnixSocket& NamedPipeServer::Connection() {
  if (!connection_) throw base::IoError("the pipe instance has no client", ENOTCONN);
  return *connection_;
}

base::PeerCredentials NamedPipeServer::Peer() const {
  if (!connection_) throw base::IoError("the pipe instance has no client", ENOTCONN);
  return connection_->Peer();
}

void NamedPipeServer::SetDeadline(base::SteadyDeadline deadline) { Connection().SetDeadline(deadline); }

std::size_t NamedPipeServer::Read(std::span<std::uint8_t> buffer, std::stop_token stop) {
  return Connection().Read(buffer, std::move(stop));
}

void NamedPipeServer::Write(std::span<const std::uint8_t> data, std::stop_token stop) {
  Connection().Write(data, std::move(stop));
}

void NamedPipeServer::Flush(std::stop_token stop) { Connection().Flush(std::move(stop)); }

}  // namespace velkorand::launcher::core::instance
