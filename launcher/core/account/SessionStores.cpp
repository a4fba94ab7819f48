#include "launcher/core/account/SessionStores.h"

#include "launcher/core/account/KeychainSecret.h"
#include "launcher/core/account/KeychainSessionStore.h"
#include "launcher/core/account/SecretServiceSecret.h"
#include "launcher/core/base/WorkGroup.h"

namespace velkorand::launcher::core::account {

std::shared_ptr<SecretSessionStore> SessionStores::ForCurrentOs(const files::LauncherPaths& paths,
                                                                SecretStores::Log log) {
  return For(files::LauncherPaths::CurrentOs, paths, [] { return SecretServiceSecret::Answers(); },
             log ? log : SecretStores::Log(&SecretStores::StandardOutput));
}

std::shared_ptr<SecretSessionStore> SessionStores::For(int os, const files::LauncherPaths& paths,
                                                       const SecretStores::Probe& secretServiceAnswers,
                                                       const SecretStores::Log& log) {
  if (os == 1) return std::make_shared<KeychainSessionStore>(std::make_shared<KeychainSecret>(Item));
  return std::make_shared<SecretSessionStore>(SecretStores::For(os, paths, Item, secretServiceAnswers, log));
}

std::shared_ptr<SecretSessionStore> SessionStores::ForCurrentOsLater(const files::LauncherPaths& paths,
                                                                     SecretStores::Log log) {
  return ChosenLater(files::LauncherPaths::CurrentOs, paths,
                     [](std::stop_token stop) { return SecretServiceSecret::Answers(std::move(stop)); },
                     log ? std::move(log) : SecretStores::Log(&SecretStores::StandardOutput))
      .Store;
}

SessionStores::Later SessionStores::ChosenLater(int os, const files::LauncherPaths& paths,
                                                StoppableProbe secretServiceAnswers, SecretStores::Log log) {
  if (os != 2) return {For(os, paths, [] { return false; }, log), nullptr};
  auto pending = std::make_shared<PendingSecret>(Item);
  // Whatever ends the choosing without a choice (a stop, a failure, a group that had closed and
  // never ran it) abandons it, so no call waits for ever.
  struct Abandoning {
    std::shared_ptr<PendingSecret> Pending;
    ~Abandoning() { Pending->Abandon(); }
  };
  const std::shared_ptr<Abandoning> owner(new Abandoning{pending});
  (void)base::WorkGroup::Current().Start(
      "choosing the secret store",
      // The item is copied: the probe may still wait when the process exits and destroys statics.
      [owner, paths, item = SecretItem(Item), probe = std::move(secretServiceAnswers),
       log = std::move(log)](std::stop_token stop) {
        const bool answers = probe(stop);
        if (stop.stop_requested()) return;
        // The answer found here chooses the store; a later delete asks the service again when it
        // did not answer now, so a keyring that came up since still loses the remembered sign-in.
        owner->Pending->Choose(SecretStores::For(
            2, paths, item, [answers, probe] { return answers || probe(std::stop_token()); }, log));
      });
  return {std::make_shared<SecretSessionStore>(pending), pending};
}

}  // namespace velkorand::launcher::core::account
