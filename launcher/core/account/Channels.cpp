/*
 * Converts channels to and from their wire ids through one table, from which the label keys are
 * built too.
 */
#include "launcher/core/account/Channels.h"

#include <array>
#include <stdexcept>

namespace velkorand::launcher::core::account {
namespace {

// Indexed by the enum's value, so the order must match Channel: Test = 3 finds "test".
constexpr std::array<std::string_view, 5> kIds = {"internal", "alpha", "beta", "test", "live"};

}  // namespace

std::string Channels::Id(Channel channel) {
  const auto index = static_cast<std::int32_t>(channel);
  if (index < 0 || index >= static_cast<std::int32_t>(kIds.size())) {
    throw std::out_of_range("channel " + std::to_string(index) + " is not a release channel");
  }
  return std::string(kIds[static_cast<std::size_t>(index)]);
}

// Leaves `channel` untouched when it returns false.
bool Channels::TryParse(std::optional<std::string_view> text, Channel& channel) {
  if (!text) return false;
  for (std::size_t i = 0; i < kIds.size(); ++i) {
    if (*text == kIds[i]) {
      channel = static_cast<Channel>(i);
      return true;
    }
  }
  return false;
}

std::string Channels::LabelKey(Channel channel) { return "channel." + Id(channel); }

}  // namespace velkorand::launcher::core::account
