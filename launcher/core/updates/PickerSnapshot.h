#pragma once
// The picker's selection and unavailable marks as workers may read them: the UI thread publishes
// a new immutable value whenever either changes, and readers on any thread take the current one
// without ever seeing half of a change.
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "launcher/core/account/AccountGrants.h"
#include "launcher/core/account/Channels.h"

namespace velkorand::launcher::core::updates {

class PickerSnapshot {
 public:
  struct Value {
    std::optional<account::GrantedChannel> Selected;
    std::set<account::Channel> Unavailable;
    bool operator==(const Value&) const = default;
  };

  void Publish(Value value) {
    auto next = std::make_shared<const Value>(std::move(value));
    std::lock_guard lock(mutex_);
    current_ = std::move(next);
  }

  std::shared_ptr<const Value> Current() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

  std::optional<account::GrantedChannel> Selected() const { return Current()->Selected; }
  bool IsUnavailable(account::Channel channel) const { return Current()->Unavailable.contains(channel); }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Value> current_ = std::make_shared<const Value>();
};

}  // namespace velkorand::launcher::core::updates
