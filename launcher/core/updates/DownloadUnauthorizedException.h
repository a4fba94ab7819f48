#pragma once
// No download credential could be sent, or the downloads server refused it twice: the run needs a
// new sign-in. Immutable, so it may be thrown across threads.
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace velkorand::launcher::core::updates {

class DownloadUnauthorizedException : public std::runtime_error {
 public:
  explicit DownloadUnauthorizedException(const std::string& message) : std::runtime_error(message) {}
  static constexpr const char* TypeName() noexcept { return "DownloadUnauthorizedException"; }
};

}  // namespace velkorand::launcher::core::updates
