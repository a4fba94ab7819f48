#pragma once
// The single-instance lock: "launcher.lock" in the settings folder, held open with an exclusive
// advisory lock (flock) for as long as this launcher runs. The system drops the lock when the
// file is closed or the process ends, also after a crash. The descriptor is close-on-exec, so a
// game started by the launcher never inherits the lock and keeps it after the launcher exits.
// TryTake may be called from any thread; one InstanceLock is owned by one place at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::instance {

class InstanceLock;

enum class LockOutcome : std::int32_t {
  Taken = 0,
  HeldElsewhere = 1,
  Failed = 2,
};

struct LockAttempt {
  LockOutcome Outcome = LockOutcome::Failed;
  std::shared_ptr<InstanceLock> Lock;  // only when Taken
  std::optional<std::string> Error;    // only when Failed: the message of the error met

  bool operator==(const LockAttempt&) const = default;
};

class InstanceLock {
 public:
  static constexpr const char* FileName = "launcher.lock";

  // Creates `folder` with its parents when missing and takes the lock of its "launcher.lock".
  static LockAttempt TryTake(const std::string& folder);

  // True when the error says that another open file holds the lock.
  static bool IsHeldElsewhere(const base::IoError& error) noexcept;

  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() = default;

  // Closes the file, which releases the lock. Later calls do nothing.
  void Dispose() noexcept { fd_.Reset(); }

 private:
  explicit InstanceLock(base::UniqueFd fd) : fd_(std::move(fd)) {}

  base::UniqueFd fd_;
};

}  // namespace velkorand::launcher::core::instance
