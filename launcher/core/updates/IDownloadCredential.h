#pragma once
// Where a downloads client gets the Authorization value of its requests. Implementations may be
// called from several downloads at once, on worker threads only (they may wait on the network).
#include <optional>
#include <stop_token>
#include <string>

namespace velkorand::launcher::core::updates {

class IDownloadCredential {
 public:
  virtual ~IDownloadCredential() = default;

  // The value to send ("Bearer " + token), or none when no token can be had. `refused` is the value
  // the downloads server just refused, or none. A stop surfaces as base::Cancelled.
  virtual std::optional<std::string> GetAsync(const std::optional<std::string>& refused, std::stop_token stop) = 0;
};

}  // namespace velkorand::launcher::core::updates
