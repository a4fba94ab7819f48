#pragma once
// The one check of a service origin: an absolute https URL of a DNS host name with an optional
// port and nothing else. Pure, safe from any thread.
#include <optional>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::account {

class OriginCheck {
 public:
  // Answers the text unchanged; throws ArgumentError (parameter "origin") with
  // "the <label> <text> isn't a URL" / "isn't https" / "is an IP address, not a name" /
  // "has more than a scheme, host and port".
  static std::string Check(std::optional<std::string_view> value, std::string_view label);
};

}  // namespace velkorand::launcher::core::account
