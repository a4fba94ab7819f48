#pragma once
// The remembered sign-in's item and the session store of this build's operating system.
// Any thread may call.
#include <functional>
#include <memory>
#include <stop_token>

#include "launcher/core/account/PendingSecret.h"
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

  // Whether a Secret Service answers; gives up (answering anything) once `stop` is requested.
  using StoppableProbe = std::function<bool(std::stop_token stop)>;

  // ForCurrentOs without waiting for the session bus: on Linux the store is chosen on a worker of
  // the current work group, and the store answered here waits for that choice in each call (a
  // PendingSecret). A choice stopped by the group's Close is abandoned: the calls then fail.
  static std::shared_ptr<SecretSessionStore> ForCurrentOsLater(const files::LauncherPaths& paths,
                                                               SecretStores::Log log = {});
  // The same for `os`, with the probe given; also answers the pending store (none on macOS).
  struct Later {
    std::shared_ptr<SecretSessionStore> Store;
    std::shared_ptr<PendingSecret> Pending;
  };
  static Later ChosenLater(int os, const files::LauncherPaths& paths, StoppableProbe secretServiceAnswers,
                           SecretStores::Log log);
};

}  // namespace velkorand::launcher::core::account
