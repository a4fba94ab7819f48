#include "launcher/core/account/SessionStores.h"

#include "launcher/core/account/KeychainSecret.h"
#include "launcher/core/account/KeychainSessionStore.h"
#include "launcher/core/account/SecretServiceSecret.h"

namespace velkorand::launcher::core::account {

std::shared_ptr<SecretSessionStore> SessionStores::ForCurrentOs(const files::LauncherPaths& paths,
                                                                SecretStores::Log log) {
  return For(files::LauncherPaths::CurrentOs, paths, &SecretServiceSecret::Answers,
             log ? log : SecretStores::Log(&SecretStores::StandardOutput));
}

std::shared_ptr<SecretSessionStore> SessionStores::For(int os, const files::LauncherPaths& paths,
                                                       const SecretStores::Probe& secretServiceAnswers,
                                                       const SecretStores::Log& log) {
  if (os == 1) return std::make_shared<KeychainSessionStore>(std::make_shared<KeychainSecret>(Item));
  return std::make_shared<SecretSessionStore>(SecretStores::For(os, paths, Item, secretServiceAnswers, log));
}

}  // namespace velkorand::launcher::core::account
