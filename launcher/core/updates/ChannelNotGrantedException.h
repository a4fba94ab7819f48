#pragma once
// The downloads server answered 403 "channel_not_granted" for a channel's manifest: the download token
// doesn't carry that channel. Immutable, so it may be thrown across threads.
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace velkorand::launcher::core::updates {

class ChannelNotGrantedException : public std::runtime_error {
 public:
  explicit ChannelNotGrantedException(std::string channel)
      : std::runtime_error("downloads doesn't grant this download token the " + channel + " channel"),
        channel_(std::move(channel)) {}

  const std::string& Channel() const noexcept { return channel_; }
  static constexpr const char* TypeName() noexcept { return "ChannelNotGrantedException"; }

 private:
  std::string channel_;
};

}  // namespace velkorand::launcher::core::updates
