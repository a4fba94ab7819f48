#pragma once
// What the account is granted: release channels with the downloads origin serving each, and game
// servers with their platform origins and channels. Every AccountGrants in the launcher comes
// from AccountGrants::From, the one filter over an answer of /api/v1/account/me (fresh or kept in
// grants.json), so its origins are checked and its channels granted. Plain values, shared freely
// between threads.
//
// The records compare their lists by content, so == and SameAs agree: whoever asks whether the
// grants changed (the picker, the refusal marks) gets the same answer either way.
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/account/AccountJson.h"
#include "launcher/core/account/Channels.h"

namespace velkorand::launcher::core::account {

struct GrantedChannel {
  account::Channel Channel = account::Channel::Internal;
  std::string DownloadsOrigin;  // passes AccountClient::CheckOrigin
  bool operator==(const GrantedChannel&) const = default;
};

struct GrantedServer {
  std::string Id;           // never empty
  std::string DisplayName;  // never empty or white space only
  std::string PlatformOrigin;  // passes AccountClient::CheckOrigin
  std::vector<account::Channel> Channels;  // each one granted to the account
  bool operator==(const GrantedServer&) const = default;
};

struct AccountGrants {
  std::string Username;
  std::optional<Channel> DefaultChannel;  // when set, it is granted
  std::vector<GrantedChannel> Channels;   // in the service's order, duplicates kept
  std::vector<GrantedServer> Servers;     // in the service's order

  bool operator==(const AccountGrants&) const = default;

  // Drops, without failing, entries with unknown channel ids, bad origins or empty server ids.
  static AccountGrants From(const MeAnswer& me);

  bool IsGranted(Channel channel) const;
  // Same content; false against none.
  bool SameAs(const AccountGrants* other) const;
  bool SameAs(const std::optional<AccountGrants>& other) const { return SameAs(other ? &*other : nullptr); }
};

}  // namespace velkorand::launcher::core::account
