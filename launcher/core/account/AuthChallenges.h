#pragma once
// Reads the challenges of a WWW-Authenticate header value (RFC 9110, section 11.6.1). One value
// may carry several challenges separated by commas, and a challenge's parameters are separated by
// commas too, with quoted strings that may themselves hold commas; so the value cannot be split
// on commas. Only the schemes are needed. Never throws on malformed input. Pure.
#include <string>
#include <string_view>
#include <vector>

namespace velkorand::launcher::core::account {

class AuthChallenges {
 public:
  // The auth schemes of the challenges, in order, as written.
  static std::vector<std::string> Schemes(std::string_view header);
};

}  // namespace velkorand::launcher::core::account
