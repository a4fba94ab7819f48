/*
 * Works out where the focus socket lies and sends the focus message to it. The sender and the
 * listener must reach the same path, so both go through FocusSocketPath, which depends on the
 * environment and on the state of the runtime folder at each call. TryForward checks for the
 * socket file first, then TrySendFocus connects and writes one LaunchFrame. The only shared state
 * is the last logged line, guarded by a mutex.
 */
#include "launcher/core/instance/FocusPipe.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <mutex>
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
  // An empty TMPDIR counts as unset, which also keeps back() below from being called on an empty
  // string.
  std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp/";
  if (folder.back() != '/') folder += '/';
  return folder;
}

// Why $XDG_RUNTIME_DIR can't hold the focus pipe, or none when it can.
std::optional<std::string> RuntimeFolderProblem(const std::string& folder, std::size_t pathLength) {
  if (!folder.starts_with('/')) return "isn't an absolute path";
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return "can't be read (errno " + std::to_string(errno) + ")";
  if (!S_ISDIR(info.st_mode)) return "isn't a folder";
  if (info.st_uid != ::geteuid()) return "belongs to another user";
  // The mask takes in the set-id and sticky bits too, so the mode must be exactly 0700: 0750 and
  // 01700 are both refused.
  if ((info.st_mode & 07777) != 0700) return "may be entered by other users";
  // The length is that of the whole socket path. With a 25-byte name from Name, the file name
  // takes 36 bytes, which leaves 71 for the folder and its slash.
  if (pathLength > FocusPipe::LongestSocketPath) return "would make the socket path longer than 107 bytes";
  return std::nullopt;
}

// The last line logged, so that a listener remaking its pipe doesn't repeat it each time.
std::mutex loggedMutex;
std::string* lastLogged = new std::string;  // never destroyed: workers may log during static teardown

}  // namespace

std::string FocusPipe::FocusSocketPath(std::string_view name, const std::function<void(std::string_view)>& log) {
  const char* tmp = std::getenv("TMPDIR");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A set TMPDIR wins over the runtime folder, without any check or log line.
  if ((tmp != nullptr && *tmp != '\0') || runtime == nullptr || *runtime == '\0') return SocketPath(name);
  std::string folder = runtime;
  if (folder.back() != '/') folder += '/';
  const std::string path = folder + "CoreFxPipe_" + std::string(name);
  const std::optional<std::string> problem = RuntimeFolderProblem(runtime, path.size());
  if (!problem) return path;
  const std::string fallback = SocketPath(name);
  const std::string line = "[LAUNCHER] the focus pipe is " + fallback + " because $XDG_RUNTIME_DIR " + *problem;
  bool fresh = false;
  {
    std::lock_guard lock(loggedMutex);
    // The whole line is compared, so a new reason or a new fallback path is logged again.
    fresh = *lastLogged != line;
    if (fresh) *lastLogged = line;
  }
  // Called after the mutex is released, so a sink that comes back into this function can't
  // deadlock.
  if (fresh && log) log(line);
  return fallback;
}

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
    // Taken before connecting, so the write gets only what is left: with a time-out of 500 ms, a
    // connect that takes 400 leaves 100.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    base::UnixSocket socket =
        base::UnixSocket::Connect(FocusSocketPath(name, LogToStandardError), timeout, {}, LogToStandardError);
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
    // A check that throws counts as no socket file, so the caller sees false rather than an
    // exception.
    if (!exists(FocusSocketPath(name, LogToStandardError))) return false;
  } catch (...) {
    return false;
  }
  return TrySendFocus(name, timeout);
}

void FocusPipe::LogToStandardError(std::string_view line) {
  // Text and newline go out in a single insertion, so that lines from several threads are less
  // likely to mix.
  std::string whole(line);
  whole += '\n';
  std::cerr << whole << std::flush;
}

}  // namespace velkorand::launcher::core::instance
