#pragma once
// The desktop clipboard as the account screens use it for secrets (an authenticator key, recovery
// codes): put a secret on it, read what it holds, clear it. Handed to CodesActions, so tests can
// give one that fails. Every member may throw; CodesActions turns failures into notes. UI thread.
#include <cstdint>
#include <optional>
#include <string>

namespace velkorand::launcher {

class IClipboard {
 public:
  enum class Mode : std::int32_t {
    Clipboard = 0,  // the clipboard of copy and paste
    Selection = 1,  // X11's primary selection, filled by selecting text
  };

  virtual ~IClipboard() = default;

  virtual bool Supports(Mode mode) const = 0;
  // Puts the text on the clipboard as plain text, marked as a secret so that clipboard histories
  // and password-manager aware tools leave it out.
  virtual void SetSecret(const std::string& text) = 0;
  // The plain text the mode holds; none when it holds no text.
  virtual std::optional<std::string> Text(Mode mode) const = 0;
  // Whether what the mode holds is this application's own. Reading what another client owns
  // waits on that client (for as long as the window system's time-out when it doesn't answer);
  // a clipboard that can't tell answers true.
  virtual bool Owns(Mode mode) const {
    (void)mode;
    return true;
  }
  virtual void Clear(Mode mode) = 0;
};

}  // namespace velkorand::launcher
