/*
 * Chooses a store by operating system number: 1 gives the keychain, 2 the Linux store, and other
 * numbers throw before the probe runs. On Linux the probe runs once here, and both its answer and
 * the probe itself go to the store that is made.
 */
#include "launcher/core/account/SecretStores.h"

#include <atomic>
#include <iostream>
#include <stdexcept>
#include <string>

#include "launcher/core/account/KeychainSecret.h"
#include "launcher/core/account/LinuxSecret.h"
#include "launcher/core/account/SecretServiceSecret.h"
#include "launcher/core/account/UnixFileSecret.h"

namespace velkorand::launcher::core::account {

namespace {
std::atomic<bool> fallbackLogged{false};
}

void SecretStores::StandardOutput(std::string_view line) {
  // The newline joins the line before the write, so text and line end go out in one call.
  std::string whole(line);
  whole += '\n';
  std::cout.write(whole.data(), static_cast<std::streamsize>(whole.size()));
  std::cout.flush();
}

std::shared_ptr<ISecretStore> SecretStores::ForCurrentOs(const files::LauncherPaths& paths, const SecretItem& item,
                                                         Log log) {
  return For(files::LauncherPaths::CurrentOs, paths, item, [] { return SecretServiceSecret::Answers(); },
             log ? log : Log(&StandardOutput));
}

std::shared_ptr<ISecretStore> SecretStores::For(int os, const files::LauncherPaths& paths, const SecretItem& item,
                                                const Probe& secretServiceAnswers, const Log& log) {
  if (os == 1) return std::make_shared<KeychainSecret>(item);
  if (os != 2) throw std::invalid_argument("this build has no secret store for operating system " + std::to_string(os));
  const bool service = secretServiceAnswers();
  // The exchange comes after the service test, so a run with a service leaves the flag down; of
  // several threads, only the one that gets false back logs.
  if (!service && !fallbackLogged.exchange(true) && log) log(FallbackLine);
  return std::make_shared<LinuxSecret>(paths.Settings, item, service, secretServiceAnswers, log);
}

}  // namespace velkorand::launcher::core::account
