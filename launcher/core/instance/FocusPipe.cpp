#include "launcher/core/instance/FocusPipe.h"

#include <cstdlib>
#include <iostream>
#include <stop_token>
#include <unistd.h>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/Sha256.h"
#include "launcher/core/base/UnixSocket.h"
#include "launcher/core/instance/LaunchFrame.h"

namespace velkorand::launcher::core::instance {
namespace {

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp/";
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::optional<std::string> FocusPipe::TryForCurrentUser() {
  try {
    return Name(CurrentUserKey());
  } catch (...) {
    return std::nullopt;
  }
}

std::string FocusPipe::Name(std::string_view userKey) { return "vk-focus-" + base::Sha256::Hex(userKey).substr(0, 16); }

std::string FocusPipe::CurrentUserKey() { return std::to_string(MacGeteuid()); }

uid_t FocusPipe::MacGeteuid() { return ::geteuid(); }

std::string FocusPipe::SocketPath(std::string_view name) {
  return TemporaryFolder() + "CoreFxPipe_" + std::string(name);
}

bool FocusPipe::TrySendFocus(const std::string& name, std::chrono::milliseconds timeout) {
  try {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    base::UnixSocket socket = base::UnixSocket::Connect(SocketPath(name), timeout, {}, LogToStandardError);
    // The message fits any socket buffer, so this never waits in practice; the deadline only
    // keeps a start-up from hanging on a peer that stopped reading.
    socket.SetDeadline(deadline);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(FocusMessage.data());
    LaunchFrame::WriteAsync(socket, {bytes, FocusMessage.size()}, {});
    return true;
  } catch (...) {
    return false;
  }
}

bool FocusPipe::TryForward(const std::string& name, std::chrono::milliseconds timeout,
                           const std::function<bool(const std::string& path)>& exists) {
  try {
    if (!exists(SocketPath(name))) return false;
  } catch (...) {
    return false;
  }
  return TrySendFocus(name, timeout);
}

void FocusPipe::LogToStandardError(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  std::cerr << whole << std::flush;
}

}  // namespace velkorand::launcher::core::instance
