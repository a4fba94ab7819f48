#pragma once
// Keeps opaque bytes under one named item (SecretItem) of the system's secret store. Any thread
// may call; implementations take no lock of their own, the underlying store serialises access.
#include <cstdint>
#include <span>

#include "launcher/core/account/SecretRead.h"

namespace velkorand::launcher::core::account {

class ISecretStore {
 public:
  virtual ~ISecretStore() = default;

  // Never throws for a failure of the store: the problem is in the reading.
  virtual SecretRead Load() = 0;
  // Replaces what the item held; throws SecretStoreException on failure.
  virtual void Save(std::span<const std::uint8_t> bytes) = 0;
  // Removes the item; an absent item is not an error. Throws SecretStoreException on failure.
  virtual void Delete() = 0;
};

}  // namespace velkorand::launcher::core::account
