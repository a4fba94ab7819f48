#pragma once
// The downloads server refused a channel, the account's channels were read again, and the picker now
// selects another one (or none): the next run takes the new selection. Immutable.
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace velkorand::launcher::core::updates {

class ChannelReselectedException : public std::runtime_error {
 public:
  explicit ChannelReselectedException(std::string channel)
      : std::runtime_error("the downloads server refused the " + channel + " channel, and your channels were read again"),
        channel_(std::move(channel)) {}

  const std::string& Channel() const noexcept { return channel_; }
  static constexpr const char* TypeName() noexcept { return "ChannelReselectedException"; }

 private:
  std::string channel_;
};

}  // namespace velkorand::launcher::core::updates
