#pragma once
// A run that needs the downloads service found no channel selected. Immutable.
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace velkorand::launcher::core::updates {

class NoChannelException : public std::runtime_error {
 public:
  NoChannelException() : std::runtime_error("no channel is selected") {}
  static constexpr const char* TypeName() noexcept { return "NoChannelException"; }
};

}  // namespace velkorand::launcher::core::updates
