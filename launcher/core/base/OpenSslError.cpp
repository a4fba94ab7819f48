/*
 * Turns the newest entry of the thread's OpenSSL error queue into text.
 */
#include "launcher/core/base/OpenSslError.h"

#include <openssl/err.h>

namespace velkorand::launcher::core::base {

std::string OpenSslError::Take(std::string_view fallback) {
  const unsigned long code = ERR_peek_last_error();
  // Clearing comes after the peek, since an emptied queue would only answer 0.
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  if (const char* reason = ERR_reason_error_string(code)) return reason;
  char line[256];
  ERR_error_string_n(code, line, sizeof line);
  return line;
}

}  // namespace velkorand::launcher::core::base
