#pragma once
// The remembered sign-in in the macOS keychain; nothing beyond its base.
#include "launcher/core/account/SecretSessionStore.h"

namespace velkorand::launcher::core::account {

class KeychainSessionStore final : public SecretSessionStore {
 public:
  using SecretSessionStore::SecretSessionStore;
};

}  // namespace velkorand::launcher::core::account
