#pragma once
// Reads the Date header of an HTTP answer: the IMF-fixdate of RFC 9110 ("Sun, 06 Nov 1994
// 08:49:37 GMT") and the two obsolete forms a recipient must still accept (RFC 850 and asctime).
// Culture-invariant by construction: no locale is consulted. Pure.
#include <chrono>
#include <optional>
#include <string_view>

namespace velkorand::launcher::core::account {

class HttpDate {
 public:
  // None for anything else, including dates beyond what the system clock can hold.
  static std::optional<std::chrono::system_clock::time_point> Parse(std::string_view text);
};

}  // namespace velkorand::launcher::core::account
