/*
 * Forwards loads and saves to the one store picked at construction, and sends deletes to both.
 */
#include "launcher/core/account/LinuxSecret.h"

#include <exception>
#include <utility>

#include "launcher/core/account/SecretServiceSecret.h"
#include "launcher/core/account/UnixFileSecret.h"

namespace velkorand::launcher::core::account {

LinuxSecret::LinuxSecret(const std::string& settingsFolder, const SecretItem& item, bool serviceFirst, Probe answers,
                         Log log)
    : item_(item),
      service_(std::make_shared<SecretServiceSecret>(item)),
      file_(std::make_shared<UnixFileSecret>(settingsFolder, item)),
      serviceFirst_(serviceFirst),
      answers_(std::move(answers)),
      log_(std::move(log)) {}

SecretRead LinuxSecret::Load() { return Kept().Load(); }

void LinuxSecret::Save(std::span<const std::uint8_t> bytes) { Kept().Save(bytes); }

void LinuxSecret::Delete() {
  std::exception_ptr failure;
  // The probe is skipped when the service was picked at construction; an empty probe counts as no
  // answer.
  if (serviceFirst_ || (answers_ && answers_())) {
    try {
      service_->Delete();
    } catch (...) {
      // The failure is held back so that the file's copy is still deleted.
      failure = std::current_exception();
    }
  } else if (log_) {
    log_("[ACCOUNT] no Secret Service answers on the session bus, so " + item_.KeychainService +
         " couldn't be deleted from it");
  }
  try {
    file_->Delete();
  } catch (...) {
    // When both deletes fail, the Secret Service's error is the one reported and the file's is
    // dropped.
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace velkorand::launcher::core::account
