#pragma once
// Saves freshly read grants in the background, newest last: Keep returns at once, and each save
// it starts writes whatever grants are newest when that save runs, so a burst of readings ends
// with the newest grants on the disk and a save that finishes late never leaves older ones
// there. Saves run one at a time on worker threads; a problem text the save function gives goes
// to the log.
//
// Keep and Latest may be called from any thread. The object may go away while saves still run;
// they keep what they need.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/core/account/AccountGrants.h"
#include "launcher/core/base/Job.h"

namespace velkorand::launcher::core::account {

class LatestGrants {
 public:
  // Saves the grants; answers a problem text, empty when saved.
  using SaveFunction = std::function<std::string(const AccountGrants&)>;
  using LineWriter = std::function<void(std::string_view line)>;

  // No writer: standard output, where the launcher log takes the line from.
  explicit LatestGrants(SaveFunction save, LineWriter writer = {});

  // Remembers the grants as the newest and starts a save; answers that save's job.
  base::Job Keep(AccountGrants grants);

  // The newest grants handed to Keep, or none before the first.
  std::optional<AccountGrants> Latest() const;

 private:
  struct State {
    SaveFunction save;
    LineWriter writer;
    // Held for a whole save, so that two never overlap.
    std::mutex saving;
    // Guards only the newest grants, so Keep never waits for the disk.
    mutable std::mutex latestMutex;
    std::optional<AccountGrants> latest;
  };
  std::shared_ptr<State> state_;
};

}  // namespace velkorand::launcher::core::account
