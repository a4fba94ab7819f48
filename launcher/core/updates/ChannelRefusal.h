#pragma once
// What the channel sources do when a downloads server refuses a channel: have the account's
// grants read again (the picker's work, done on the UI thread by whoever builds this) and ask
// whether a channel is marked unavailable. Plain values of functions; the functions block their
// worker thread and must never be called on the UI thread.
#include <functional>
#include <optional>
#include <stop_token>

#include "launcher/core/account/AccountGrants.h"
#include "launcher/core/account/Channels.h"

namespace velkorand::launcher::core::updates {

// The picker's state after the grants were read again.
struct Reselection {
  std::optional<account::GrantedChannel> Selected;
  // Marks the channel unavailable under the grants that were read; returns once it is marked.
  std::function<void(account::Channel channel, std::stop_token stop)> MarkUnavailableAsync;
};

struct ChannelRefusal {
  std::function<Reselection(std::stop_token stop)> ReselectAsync;
  std::function<bool(account::Channel channel)> IsUnavailable;  // safe from any thread
};

}  // namespace velkorand::launcher::core::updates
