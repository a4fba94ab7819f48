/*
 * Turns a parsed account answer into grants in a fixed order: channels, then servers, then the
 * default channel. Servers and the default are checked through IsGranted, which reads the channel
 * list built so far, so filling that list later would strip them. A missing list counts as empty.
 */
#include "launcher/core/account/AccountGrants.h"

#include <algorithm>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/AccountText.h"

namespace velkorand::launcher::core::account {
namespace {

bool IsOrigin(const std::optional<std::string>& text) { return text && AccountClient::IsOrigin(*text); }

// Control characters are removed and nothing else changed; a name left empty or blank falls back
// on the server id, so the picker never shows an empty row.
std::string DisplayNameOf(const MeServer& server) {
  std::string cleaned;
  bool blank = true;
  for (const char32_t scalar : AccountText::Scalars(server.DisplayName.value_or(""))) {
    if (AccountText::IsControl(scalar)) continue;
    if (!AccountText::IsWhiteSpace(scalar)) blank = false;
    AccountText::Append(cleaned, scalar);
  }
  // The id is dereferenced unchecked, so From rejects a server without one before calling this.
  return blank ? *server.ServerId : cleaned;
}

}  // namespace

AccountGrants AccountGrants::From(const MeAnswer& me) {
  AccountGrants grants;
  grants.Username = me.Username.value_or("");

  for (const auto& entry : me.Channels.value_or(std::vector<std::optional<MeChannel>>{})) {
    Channel channel{};
    // The origin check also fails for a missing origin, which makes the dereference below valid.
    if (!entry || !Channels::TryParse(entry->Id, channel) || !IsOrigin(entry->DownloadsOrigin)) continue;
    grants.Channels.push_back(GrantedChannel{channel, *entry->DownloadsOrigin});
  }

  for (const auto& entry : me.Servers.value_or(std::vector<std::optional<MeServer>>{})) {
    if (!entry || !entry->ServerId || entry->ServerId->empty() || !IsOrigin(entry->PlatformOrigin)) continue;
    GrantedServer server;
    server.Id = *entry->ServerId;
    server.DisplayName = DisplayNameOf(*entry);
    server.PlatformOrigin = *entry->PlatformOrigin;
    for (const auto& id : entry->Channels.value_or(std::vector<std::optional<std::string>>{})) {
      Channel channel{};
      // Drops only the channel: a server whose channels are all ungranted stays, with an empty
      // list.
      if (Channels::TryParse(id, channel) && grants.IsGranted(channel)) server.Channels.push_back(channel);
    }
    grants.Servers.push_back(std::move(server));
  }

  Channel channel{};
  // An unknown or ungranted default leaves DefaultChannel unset; no other channel is chosen
  // instead.
  if (Channels::TryParse(me.DefaultChannel, channel) && grants.IsGranted(channel)) grants.DefaultChannel = channel;
  return grants;
}

bool AccountGrants::IsGranted(Channel channel) const {
  return std::any_of(Channels.begin(), Channels.end(), [&](const GrantedChannel& granted) { return granted.Channel == channel; });
}

// List order counts: the same servers in a different order compare as different.
bool AccountGrants::SameAs(const AccountGrants* other) const { return other != nullptr && *this == *other; }

}  // namespace velkorand::launcher::core::account
