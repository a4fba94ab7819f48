#pragma once
// The one check of a service origin, an absolute https URL of scheme, DNS host name and port
// only, and the choice of an origin from an environment variable over a built-in default. The
// account client, the status and downloads clients and the account grants use it. Pure
// functions; safe on any thread.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::net {

// A refused origin; ParamName() is "origin" and what() the whole sentence.
class OriginRefused : public std::invalid_argument {
 public:
  explicit OriginRefused(const std::string& message) : std::invalid_argument(message) {}
  static constexpr std::string_view ParamName() { return "origin"; }
};

struct PickedOrigin {
  std::string Origin;
  std::string Warning;  // "" when the value was used or absent
  bool operator==(const PickedOrigin&) const = default;
};

class ServiceOrigin {
 public:
  // Answers the offered text unchanged (no normalisation), or throws OriginRefused with
  // "the " + label + " " + value + one of " isn't a URL", " isn't https",
  // " is an IP address, not a name", " has more than a scheme, host and port".
  static std::string CheckOrigin(std::optional<std::string_view> value, std::string_view label);
  // The address of an absolute path ("/api/...") under an accepted origin, which may end in its
  // one "/".
  static std::string Address(std::string_view origin, std::string_view path);
  // False for none, empty or refused; never throws.
  static bool IsOrigin(std::optional<std::string_view> text);
  // The value when CheckOrigin accepts it, the fallback (unchecked) otherwise; a refused value
  // comes with a warning naming the variable.
  static PickedOrigin PickOrigin(std::optional<std::string_view> value, std::string_view fallback,
                                 std::string_view variableName, std::string_view label);
};

}  // namespace velkorand::launcher::core::net
