/*
 * Parks callers on a condition variable until Choose or Abandon ends the wait, then forwards their
 * call to the chosen store.
 */
#include "launcher/core/account/PendingSecret.h"

#include <utility>

#include "launcher/core/account/SecretStoreException.h"

namespace velkorand::launcher::core::account {

// Choosing null ends the wait just as Abandon does: later calls fail with the item's wording.
void PendingSecret::Choose(std::shared_ptr<ISecretStore> chosen) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    chosen_ = std::move(chosen);
  }
  decided_.notify_all();
}

void PendingSecret::Abandon() {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
  }
  decided_.notify_all();
}

std::shared_ptr<ISecretStore> PendingSecret::Chosen() const {
  std::lock_guard lock(mutex_);
  return chosen_;
}

std::shared_ptr<ISecretStore> PendingSecret::Wait() const {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wake-ups and a choice made before the wait began. Once ended_ is
  // set, chosen_ no longer changes.
  decided_.wait(lock, [this] { return ended_; });
  return chosen_;
}

SecretRead PendingSecret::Load() {
  const std::shared_ptr<ISecretStore> store = Wait();
  if (!store) return SecretRead::Failed(item_.Unreadable);
  // The store is called after the mutex is released, so a slow store doesn't block other callers
  // here.
  return store->Load();
}

void PendingSecret::Save(std::span<const std::uint8_t> bytes) {
  const std::shared_ptr<ISecretStore> store = Wait();
  if (!store) throw SecretStoreException(item_.NotKept + ".");
  store->Save(bytes);
}

void PendingSecret::Delete() {
  const std::shared_ptr<ISecretStore> store = Wait();
  if (!store) throw SecretStoreException(item_.NotForgotten + ".");
  store->Delete();
}

}  // namespace velkorand::launcher::core::account
