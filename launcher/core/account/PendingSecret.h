#pragma once
// A secret store whose real store is chosen later, on a worker: on Linux the choice between the
// Secret Service and the owner-only file needs a D-Bus round trip that may start a keyring daemon
// and wait up to the bus's reply time-out, which the window must never wait for. Until the choice
// is made, Load, Save and Delete wait for it (they run on workers); then they go to the chosen
// store. A choice that is abandoned (the launcher stopping first) answers every call as a failure
// of the item. Any thread may call; Choose and Abandon only the first time count.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "launcher/core/account/ISecretStore.h"
#include "launcher/core/account/SecretItem.h"

namespace velkorand::launcher::core::account {

class PendingSecret final : public ISecretStore {
 public:
  explicit PendingSecret(SecretItem item) : item_(std::move(item)) {}

  void Choose(std::shared_ptr<ISecretStore> chosen);
  void Abandon();
  // The chosen store; none while the choice is pending or after it was abandoned.
  std::shared_ptr<ISecretStore> Chosen() const;

  SecretRead Load() override;
  void Save(std::span<const std::uint8_t> bytes) override;
  void Delete() override;

 private:
  // The chosen store once the choice ended; none when it was abandoned.
  std::shared_ptr<ISecretStore> Wait() const;

  SecretItem item_;
  mutable std::mutex mutex_;
  mutable std::condition_variable decided_;
  bool ended_ = false;
  std::shared_ptr<ISecretStore> chosen_;
};

}  // namespace velkorand::launcher::core::account
