#pragma once
// The Authorization value of a download token. A token is sent only when it is one header-safe
// word, so a server's answer can never smuggle a line break or a second header into a request.
// Pure functions, safe from any thread.
#include <string>
#include <string_view>

namespace velkorand::launcher::core::updates {

class DownloadAuthorization {
 public:
  // The token unchanged when it is non-empty and only characters 0x21 to 0x7E; otherwise throws
  // std::invalid_argument "an empty credential" or "a credential holds a space, a control or a
  // non-ASCII character".
  static std::string Token(std::string_view token);
  // "Bearer " + Token(token).
  static std::string Bearer(std::string_view token);
};

}  // namespace velkorand::launcher::core::updates
