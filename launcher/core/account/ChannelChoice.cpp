/*
 * Turns the account's grants into the picker's selection and its list, holding no state of its
 * own.
 */
#include "launcher/core/account/ChannelChoice.h"

namespace velkorand::launcher::core::account {

std::optional<Channel> ChannelChoice::Select(const AccountGrants& grants, std::optional<Channel> wanted) {
  if (wanted && grants.IsGranted(*wanted)) return wanted;
  if (grants.DefaultChannel) return grants.DefaultChannel;
  for (const Channel channel : {Channel::Live, Channel::Test, Channel::Beta, Channel::Alpha}) {
    if (grants.IsGranted(channel)) return channel;
  }
  // Reached when no channel is granted, or Internal alone, and there is no default; Listed still
  // shows Internal then.
  return std::nullopt;
}

std::vector<Channel> ChannelChoice::Listed(const AccountGrants& grants) {
  std::vector<Channel> listed;
  for (const Channel channel : {Channel::Internal, Channel::Alpha, Channel::Beta, Channel::Test, Channel::Live}) {
    if (grants.IsGranted(channel)) listed.push_back(channel);
  }
  return listed;
}

}  // namespace velkorand::launcher::core::account
