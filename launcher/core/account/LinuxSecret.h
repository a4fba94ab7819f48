#pragma once
// The Linux secret store of one item: the desktop's Secret Service when one answered as the store
// was made, else the owner-only file in the settings folder. Which of the two answers can change
// from run to run (a session with a keyring, then one without), so a secret kept by an earlier
// run may sit in the other store: a delete goes to both, the file always and the Secret Service
// whenever it answers, and a store that can't be reached is logged. Any thread may call.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "launcher/core/account/ISecretStore.h"
#include "launcher/core/account/SecretItem.h"

namespace velkorand::launcher::core::account {

class LinuxSecret final : public ISecretStore {
 public:
  using Probe = std::function<bool()>;
  using Log = std::function<void(std::string_view line)>;

  // `serviceFirst`: the Secret Service answered, so it keeps the secret; `answers` asks again at
  // a delete when it didn't.
  LinuxSecret(const std::string& settingsFolder, const SecretItem& item, bool serviceFirst, Probe answers, Log log);

  // The store that loads and saves in this run.
  ISecretStore& Kept() const { return serviceFirst_ ? *service_ : *file_; }
  ISecretStore& Service() const { return *service_; }
  ISecretStore& File() const { return *file_; }

  SecretRead Load() override;
  void Save(std::span<const std::uint8_t> bytes) override;
  // Deletes from both stores; the first failure is thrown after both were tried.
  void Delete() override;

 private:
  SecretItem item_;
  std::shared_ptr<ISecretStore> service_;
  std::shared_ptr<ISecretStore> file_;
  bool serviceFirst_;
  Probe answers_;
  Log log_;
};

}  // namespace velkorand::launcher::core::account
