#pragma once
// The start-up claim of the single instance: take the lock, or, when another launcher holds it,
// hand the focus over to that launcher. Runs on the main thread before the window exists and
// blocks for at most the time-out while the focus message is sent.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "launcher/core/instance/InstanceLock.h"

namespace velkorand::launcher::core::instance {

struct InstanceClaim {
  std::shared_ptr<InstanceLock> Lock;   // none unless this launcher holds the lock
  bool AlreadyRunning = false;          // another launcher holds it (it was asked to come forward)
  std::optional<std::string> LockError; // why the lock couldn't be taken otherwise

  bool operator==(const InstanceClaim&) const = default;
};

class SingleInstance {
 public:
  static InstanceClaim Claim(const std::string& settingsFolder, const std::optional<std::string>& pipeName,
                             std::chrono::milliseconds timeout);
};

}  // namespace velkorand::launcher::core::instance
