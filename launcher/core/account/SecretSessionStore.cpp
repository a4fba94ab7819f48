/*
 * Reads the remembered sign-in by decoding the item's bytes; the result carries a session or a
 * problem text, and a store without an item gives neither unless it reports a problem.
 */
#include "launcher/core/account/SecretSessionStore.h"

#include "launcher/core/account/SessionCodec.h"
#include "launcher/core/account/SessionStores.h"

namespace velkorand::launcher::core::account {

StoreRead SecretSessionStore::Load() {
  SecretRead read = secrets_->Load();
  if (!read.Bytes) return StoreRead{std::nullopt, read.Problem};
  if (auto session = SessionCodec::Decode(*read.Bytes)) return StoreRead{std::move(session), {}};
  return StoreRead{std::nullopt, SessionStores::Item.Unreadable};
}

}  // namespace velkorand::launcher::core::account
