/*
 * Looks a text up in one table that the first call builds and later calls share; the caller gets
 * its own copy.
 */
#include "launcher/core/status/Labels.h"

#include <map>

namespace velkorand::launcher::core::status {

std::string Labels::Text(std::string_view key) {
  // The transparent std::less<> lets find take the string_view directly, without making a
  // std::string for each lookup.
  static const std::map<std::string, std::string, std::less<>> texts = {
      {"channel.internal", "Internal"},
      {"channel.alpha", "Alpha"},
      {"channel.beta", "Beta"},
      {"channel.test", "Test"},
      {"channel.live", "Live"},
      {"launcher.servers.none_available", "No servers available"},
      // A composite format: the picker puts the channel's name in place of {0}.
      {"launcher.channels.unavailable_item", "{0} (unavailable)"},
      {"launcher.channels.unavailable",
       "Unavailable: the downloads server refused this channel. It's tried again once your channels change."},
  };
  const auto found = texts.find(key);
  return found == texts.end() ? std::string(key) : found->second;
}

}  // namespace velkorand::launcher::core::status
