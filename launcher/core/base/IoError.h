#pragma once
// An I/O failure of the file system or a socket. Keeps the errno of the failed call (0 when the
// failure has none) so callers can tell failures apart; the message is the user-facing wording.
#include <stdexcept>
#include <string>

namespace velkorand::launcher::core::base {

class IoError : public std::runtime_error {
 public:
  explicit IoError(const std::string& message, int code = 0) : std::runtime_error(message), code_(code) {}

  // The errno of the failed call, or another error code the failure carries.
  int Code() const noexcept { return code_; }

  // "<what>: <strerror> (errno N)" for the current errno.
  static IoError FromErrno(const std::string& what, int code);

 private:
  int code_;
};

}  // namespace velkorand::launcher::core::base
