#pragma once
// The downloads server refused a channel even with a new download token, or the channel is marked
// unavailable since it did: no run asks for it again until the account's grants change. Immutable.
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace velkorand::launcher::core::updates {

class ChannelUnavailableException : public std::runtime_error {
 public:
  explicit ChannelUnavailableException(std::string channel)
      : std::runtime_error("the downloads server refused the " + channel + " channel even with a new download token"),
        channel_(std::move(channel)) {}

  const std::string& Channel() const noexcept { return channel_; }
  static constexpr const char* TypeName() noexcept { return "ChannelUnavailableException"; }

 private:
  std::string channel_;
};

}  // namespace velkorand::launcher::core::updates
