#pragma once
// The remembered sign-in's item and the session store of this build's operating system.
// Any thread may call.
#include <memory>

#include "launcher/core/account/SecretItem.h"
#include "launcher/core/account/SecretSessionStore.h"
#include "launcher/core/account/SecretStores.h"
#include "launcher/core/files/LauncherPaths.h"

namespace velkorand::launcher::core::account {

class SessionStores {
 public:
  static inline const SecretItem Item{
      "session",
      "session.dat",
      "com.velkorand.launcher.session",
      "session",
      "The remembered sign-in couldn't be read. Sign in again.",
      "The remembered sign-in could be read by other users, so it was deleted. Sign in again.",
      "The sign-in couldn't be remembered",
      "The remembered sign-in couldn't be deleted",
  };

  // A KeychainSessionStore on macOS; on Linux a SecretSessionStore over the store SecretStores picks.
  static std::shared_ptr<SecretSessionStore> ForCurrentOs(const files::LauncherPaths& paths,
                                                          SecretStores::Log log = {});
  static std::shared_ptr<SecretSessionStore> For(int os, const files::LauncherPaths& paths,
                                                 const SecretStores::Probe& secretServiceAnswers,
                                                 const SecretStores::Log& log);
};

}  // namespace velkorand::launcher::core::account
