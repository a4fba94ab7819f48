#pragma once
// The macOS side of the uninstall: its places, moving the bundle out of the Applications folder
// (or finding that the system doesn't allow it), and deleting the launcher's keychain items.
// Blocking; the uninstall's worker task.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "launcher/core/account/ISecretStore.h"
#include "launcher/core/account/SecretItem.h"
#include "launcher/core/packaging/LauncherUninstall.h"

namespace velkorand::launcher::core::packaging {

class MacUninstall {
 public:
  using CanDelete = std::function<bool(const std::string& folder)>;
  using StoreFor = std::function<std::shared_ptr<account::ISecretStore>(const account::SecretItem& item)>;

  static UninstallPlaces Places(const std::string& applicationsFolder, const std::string& home,
                                const std::string& gameRoot);
  // The folder to delete (the bundle moved into the launcher folder), or none when the bundle must
  // stay where it is.
  static std::optional<std::string> MoveApp(const std::string& bundle, const std::string& launcherFolder,
                                            const CanDelete& canDelete = {});
  // The folder and every folder below it may be read, written and searched.
  static bool CanDeleteTree(const std::string& folder);
  // Deletes the remembered sign-in and the old access key; throws account::SecretStoreException.
  static void RemoveKeychainItems(const StoreFor& storeFor);
};

}  // namespace velkorand::launcher::core::packaging
