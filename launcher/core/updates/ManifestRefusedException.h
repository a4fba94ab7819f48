#pragma once
// The one exception of every manifest refusal: the envelope, the payload, its rules, the channel
// and expiry check and the anti-rollback rule all raise it with a kind and the text the install
// panel shows. Immutable, so it may be thrown across threads.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace velkorand::launcher::core::updates {

// Install reports name each kind by its value, so the values never change.
enum class ManifestRefusal : std::int32_t {
  Malformed = 0,
  NoTrustedSignature = 1,
  UnknownSchema = 2,
  WrongChannel = 3,
  Expired = 4,
  OlderSequence = 5,
  Invalid = 6,
};

class ManifestRefusedException : public std::runtime_error {
 public:
  ManifestRefusedException(ManifestRefusal kind, const std::string& message)
      : std::runtime_error(message), kind_(kind) {}

  ManifestRefusal Kind() const noexcept { return kind_; }

  // A forged or replayed manifest: the panel tells the user it may have been tampered with.
  bool PossibleTampering() const noexcept {
    return kind_ == ManifestRefusal::NoTrustedSignature || kind_ == ManifestRefusal::OlderSequence;
  }

  static const char* TypeName() noexcept { return "ManifestRefusedException"; }

 private:
  ManifestRefusal kind_;
};

}  // namespace velkorand::launcher::core::updates
