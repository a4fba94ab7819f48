// The built-in texts of the channel names and the picker's notices.
#include "launcher/core/status/Labels.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace velkorand::launcher::core::status {
namespace {

TEST(LabelsTest, EveryKeyHasItsTextAndAnUnknownKeyShowsItself) {
  // Each pair is a key and the text expected for it. The {0} is part of the expected text: Text
  // returns the placeholder as it is and leaves filling it to the caller. The last three rows have
  // no entry, so the key itself comes back, even when it's empty.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"channel.internal", "Internal"},
      {"channel.alpha", "Alpha"},
      {"channel.beta", "Beta"},
      {"channel.test", "Test"},
      {"channel.live", "Live"},
      {"launcher.servers.none_available", "No servers available"},
      {"launcher.channels.unavailable_item", "{0} (unavailable)"},
      {"launcher.channels.unavailable",
       "Unavailable: the downloads server refused this channel. It's tried again once your channels change."},
      {"channel.Live", "channel.Live"},  // keys compare ordinally
      {"channel.nightly", "channel.nightly"},
      {"", ""},
  };
  // The key is added to the message, since a failure in a loop wouldn't otherwise tell which row
  // it was.
  for (const auto& [key, text] : table) EXPECT_EQ(Labels::Text(key), text) << key;
}

}  // namespace
}  // namespace velkorand::launcher::core::status
