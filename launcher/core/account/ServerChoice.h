#pragma once
// Which game servers the picker offers for a channel, and which of them it selects for the
// user's remembered pick. Pure functions, safe from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/account/AccountGrants.h"
#include "launcher/core/account/Channels.h"

namespace velkorand::launcher::core::account {

// The servers offered for one channel. A plain value.
struct ServerList {
  std::vector<GrantedServer> Servers;
  std::optional<std::string> WarningKey;  // the text key of the warning shown when Servers is empty

  bool operator==(const ServerList&) const = default;
};

class ServerChoice {
 public:
  static constexpr const char* NoneAvailableKey = "launcher.servers.none_available";

  // The granted servers that run the channel, in the grants' order; none without a channel.
  static ServerList For(const AccountGrants& grants, std::optional<Channel> channel);

  // The server with exactly the wanted id; else the first listed; else none.
  static std::optional<GrantedServer> Selected(const ServerList& list, std::optional<std::string_view> wantedId);
};

}  // namespace velkorand::launcher::core::account
