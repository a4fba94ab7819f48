#pragma once
// Picks the secret store of this build's operating system for one item: the keychain on macOS;
// on Linux the desktop's Secret Service when one answers on the session bus, else an owner-only
// file in the settings folder (logged once per process, since the secret then rests on disk
// readable by this user's programs). Any thread may call.
#include <functional>
#include <memory>
#include <string_view>

#include "launcher/core/account/ISecretStore.h"
#include "launcher/core/account/SecretItem.h"
#include "launcher/core/files/LauncherPaths.h"

namespace velkorand::launcher::core::account {

class SecretStores {
 public:
  using Log = std::function<void(std::string_view line)>;
  using Probe = std::function<bool()>;

  static constexpr std::string_view FallbackLine =
      "[ACCOUNT] no Secret Service answers on the session bus, so secrets are kept in files "
      "readable only by this user in the settings folder";

  // `log` takes whole lines; none writes them to standard output.
  static std::shared_ptr<ISecretStore> ForCurrentOs(const files::LauncherPaths& paths, const SecretItem& item,
                                                    Log log = {});

  // The same for `os`, with the test whether a Secret Service answers given.
  static std::shared_ptr<ISecretStore> For(int os, const files::LauncherPaths& paths, const SecretItem& item,
                                           const Probe& secretServiceAnswers, const Log& log);

  // Writes one line to standard output, where the launcher log picks it up.
  static void StandardOutput(std::string_view line);
};

}  // namespace velkorand::launcher::core::account
