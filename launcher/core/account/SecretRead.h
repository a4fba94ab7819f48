#pragma once
// What reading a stored secret gave: its bytes, or a user text saying why it can't be had, or
// neither when there is no such secret. Never both. A plain value.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkorand::launcher::core::account {

struct SecretRead {
  std::optional<std::vector<std::uint8_t>> Bytes;
  std::string Problem;  // empty when there is none

  // The reading of an absent item.
  static SecretRead None() { return {}; }
  static SecretRead Of(std::vector<std::uint8_t> bytes) { return {std::move(bytes), {}}; }
  static SecretRead Failed(std::string problem) { return {std::nullopt, std::move(problem)}; }

  bool operator==(const SecretRead&) const = default;
};

}  // namespace velkorand::launcher::core::account
