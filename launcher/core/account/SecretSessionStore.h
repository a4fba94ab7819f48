#pragma once
// The remembered sign-in kept as one item of a secret store. It only reads: the session keeper
// writes and deletes the item through Secrets() directly, and decides what becomes of an item
// that can't be used (it is left until a sign-in replaces it or a sign-out deletes it).
// Any thread may call.
#include <memory>

#include "launcher/core/account/ISecretStore.h"
#include "launcher/core/account/ISessionStore.h"

namespace velkorand::launcher::core::account {

class SecretSessionStore : public ISessionStore {
 public:
  explicit SecretSessionStore(std::shared_ptr<ISecretStore> secrets) : secrets_(std::move(secrets)) {}

  ISecretStore& Secrets() const { return *secrets_; }

  StoreRead Load() override;

 private:
  std::shared_ptr<ISecretStore> secrets_;
};

}  // namespace velkorand::launcher::core::account
