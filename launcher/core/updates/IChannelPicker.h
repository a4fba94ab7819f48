#pragma once
// What the install wiring uses of the channel and server picker's view model. The picker lives on
// the UI thread: every member is called there, except Selected and IsUnavailable, which workers
// read too and which must therefore answer from an immutable snapshot the UI thread replaces
// (PickerSnapshot) rather than from members the UI thread is writing.
#include <cstdint>
#include <optional>
#include <stop_token>

#include "launcher/core/account/AccountGrants.h"
#include "launcher/core/account/Channels.h"
#include "launcher/core/base/Job.h"

namespace velkorand::launcher::core::updates {

class IChannelPicker {
 public:
  virtual ~IChannelPicker() = default;

  // ---- any thread ----
  // The selected channel with its downloads origin, or none.
  virtual std::optional<account::GrantedChannel> Selected() const = 0;
  // Whether a downloads server refused the channel even with a new download token.
  virtual bool IsUnavailable(account::Channel channel) const = 0;

  // ---- UI thread only ----
  virtual bool IsSignedIn() const = 0;
  // The grants last applied, or none.
  virtual std::optional<account::AccountGrants> Grants() const = 0;
  // Counts sign-ins and sign-outs, so a mark made for one sign-in is never applied to the next.
  virtual std::int64_t SignInGeneration() const = 0;
  // Marks the channel unavailable under these grants; nothing when the generation has moved on.
  virtual void MarkUnavailable(account::Channel channel, const std::optional<account::AccountGrants>& grants,
                               std::int64_t generation) = 0;
  // Starts reading the account's grants again; the job ends once they are applied (or the read
  // failed or was stopped). Never raises for an expected failure.
  virtual base::Job ReadAsync(std::stop_token stop) = 0;
};

}  // namespace velkorand::launcher::core::updates
