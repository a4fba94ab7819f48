#pragma once
// The fallback secret store of Linux sessions without a Secret Service: the secret is one file in
// the settings folder (the item's UnixFile), written atomically with owner-only permissions.
// A file that the group or others may read or write is deleted rather than used: the secret in it
// must be taken as known to others, or as planted by them. Any thread may call.
#include <string>

#include "launcher/core/account/ISecretStore.h"
#include "launcher/core/account/SecretItem.h"

namespace velkorand::launcher::core::account {

class UnixFileSecret final : public ISecretStore {
 public:
  // Far above any secret the launcher keeps; a larger file is not one of ours.
  static constexpr std::size_t LargestSecret = 65536;

  UnixFileSecret(std::string settingsFolder, SecretItem item);

  const std::string& Path() const { return path_; }

  SecretRead Load() override;
  void Save(std::span<const std::uint8_t> bytes) override;
  void Delete() override;

 private:
  std::string folder_;
  std::string path_;
  SecretItem item_;
};

}  // namespace velkorand::launcher::core::account
