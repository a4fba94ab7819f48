/*
 * Filters the granted servers by channel, then picks one from that filtered list, so a remembered
 * id that doesn't run the channel falls back to the first server offered.
 */
#include "launcher/core/account/ServerChoice.h"

#include <algorithm>

namespace velkorand::launcher::core::account {

ServerList ServerChoice::For(const AccountGrants& grants, std::optional<Channel> channel) {
  ServerList list;
  if (channel) {
    for (const GrantedServer& server : grants.Servers) {
      if (std::find(server.Channels.begin(), server.Channels.end(), *channel) != server.Channels.end()) {
        list.Servers.push_back(server);
      }
    }
  }
  if (list.Servers.empty()) list.WarningKey = NoneAvailableKey;
  return list;
}

std::optional<GrantedServer> ServerChoice::Selected(const ServerList& list, std::optional<std::string_view> wantedId) {
  if (wantedId) {
    for (const GrantedServer& server : list.Servers) {
      if (server.Id == *wantedId) return server;
    }
  }
  // Reached without a wanted id or when it isn't listed; front() needs a server, hence the test.
  if (list.Servers.empty()) return std::nullopt;
  return list.Servers.front();
}

}  // namespace velkorand::launcher::core::account
