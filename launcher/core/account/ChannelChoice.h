#pragma once
// Which release channel the picker selects from the account's grants and the user's remembered
// pick, and the order the picker lists the granted channels in. Pure functions, safe from any
// thread.
#include <optional>
#include <vector>

#include "launcher/core/account/AccountGrants.h"
#include "launcher/core/account/Channels.h"

namespace velkorand::launcher::core::account {

class ChannelChoice {
 public:
  // The wanted channel when it is granted; else the grants' default channel; else the first
  // granted of Live, Test, Beta, Alpha. Internal is chosen only when wanted or the default, so a
  // player is never moved onto the makers' own channel by accident.
  static std::optional<Channel> Select(const AccountGrants& grants, std::optional<Channel> wanted);

  // The granted channels in the order Internal, Alpha, Beta, Test, Live, each once.
  static std::vector<Channel> Listed(const AccountGrants& grants);
};

}  // namespace velkorand::launcher::core::account
