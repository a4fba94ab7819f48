#pragma once
// The Linux secret store: one item of the desktop's Secret Service (gnome-keyring, KWallet …)
// per SecretItem, reached through libsecret on the session bus, kept in the default collection
// and found by the attributes "service" and "account" (the item's keychain names). Any thread
// may call; each call is one blocking exchange with the service.
#include <stop_token>

#include "launcher/core/account/ISecretStore.h"
#include "launcher/core/account/SecretItem.h"

namespace velkorand::launcher::core::account {

class SecretServiceSecret final : public ISecretStore {
 public:
  explicit SecretServiceSecret(SecretItem item) : item_(std::move(item)) {}

  // Whether a Secret Service answers on this session's bus now. Never throws.
  static bool Answers();
  // The same, given up (answering false) once `stop` is requested.
  static bool Answers(std::stop_token stop);

  const SecretItem& Item() const { return item_; }

  SecretRead Load() override;
  void Save(std::span<const std::uint8_t> bytes) override;
  void Delete() override;

 private:
  SecretItem item_;
};

}  // namespace velkorand::launcher::core::account
