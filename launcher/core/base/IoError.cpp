/*
 * Builds the message from the pointer strerror_r returns, because the GNU form may leave the
 * buffer untouched.
 */
#include "launcher/core/base/IoError.h"

#include <cstring>

#include <fmt/format.h>

namespace velkorand::launcher::core::base {

IoError IoError::FromErrno(const std::string& what, int code) {
  char buffer[256];
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return IoError(fmt::format("{}: {} (errno {})", what, text, code), code);
}

}  // namespace velkorand::launcher::core::base
