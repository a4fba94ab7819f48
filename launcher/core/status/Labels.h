#pragma once
// The built-in English texts of the release channels' names and of the channel and server
// picker's notices, by key. Built once before first use and never changed; safe on any thread.
#include <string>
#include <string_view>

namespace velkorand::launcher::core::status {

class Labels {
 public:
  // The key's text, or the key itself when it is unknown.
  static std::string Text(std::string_view key);
};

}  // namespace velkorand::launcher::core::status
