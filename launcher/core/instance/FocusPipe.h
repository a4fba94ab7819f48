#pragma once
// The focus pipe: the per-user local pipe over which a second launcher asks the running one to
// bring its window forward, and the rule that places every local pipe of the launcher (this
// one and each game pipe) as a Unix-domain socket in the user's temporary folder. The sender
// side is here; the receiver is FocusListener. Stateless functions, safe from any thread; the
// senders block for at most their time-out.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace velkorand::launcher::core::instance {

class FocusPipe {
 public:
  // The one message of the pipe, exactly these 17 bytes.
  static constexpr std::string_view FocusMessage = R"({"type": "focus"})";

  // The current user's pipe name, or none when it can't be worked out.
  static std::optional<std::string> TryForCurrentUser();
  // "vk-focus-" + the first 16 lower-case hex digits of SHA-256 of the user key's bytes.
  static std::string Name(std::string_view userKey);
  // The effective user id in unsigned decimal.
  static std::string CurrentUserKey();
  // The effective user id, straight from geteuid.
  static uid_t MacGeteuid();
  // The socket file of a named pipe: $TMPDIR (else "/tmp/") + "CoreFxPipe_" + name. The game
  // pipe lies here, since the game finds it by the same rule.
  static std::string SocketPath(std::string_view name);
  // The focus pipe's socket file. Without $TMPDIR the temporary folder is the shared /tmp, where
  // another user could take the name first, so it goes to $XDG_RUNTIME_DIR when that is a real
  // folder of this user that only this user may enter, and the path fits a socket address;
  // otherwise SocketPath, with one log line (through `log`, once per process) saying why.
  static std::string FocusSocketPath(std::string_view name, const std::function<void(std::string_view)>& log);
  // The longest socket file path the kernel takes (sun_path less its terminating NUL).
  static constexpr std::size_t LongestSocketPath = 107;

  // Connects (waiting at most `timeout` for a listener of this user) and sends the focus
  // message; answers whether it was sent. Never throws.
  static bool TrySendFocus(const std::string& name, std::chrono::milliseconds timeout);
  // TrySendFocus, but only when the socket file exists; false otherwise.
  static bool TryForward(const std::string& name, std::chrono::milliseconds timeout,
                         const std::function<bool(const std::string& path)>& exists);

  // Writes one line to standard error, which the launcher log captures once it runs.
  static void LogToStandardError(std::string_view line);
};

}  // namespace velkorand::launcher::core::instance
