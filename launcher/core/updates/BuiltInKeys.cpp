/*
 * Builds the two manifest keys from resources compiled into the launcher, parsing each as a
 * SubjectPublicKeyInfo anew on every call.
 */
#include "launcher/core/updates/BuiltInKeys.h"

#include "launcher/core/base/Resources.h"

// Used at global scope; the accessors are reached below through velkorand::resources.
VELKORAND_RESOURCE(Velkorand_ManifestKey_Primary_der)
VELKORAND_RESOURCE(Velkorand_ManifestKey_Backup_der)

namespace velkorand::launcher::core::updates {

TrustedKey BuiltInKeys::Primary() {
  return TrustedKey::FromSubjectPublicKeyInfo(velkorand::resources::Velkorand_ManifestKey_Primary_der());
}

TrustedKey BuiltInKeys::Backup() {
  return TrustedKey::FromSubjectPublicKeyInfo(velkorand::resources::Velkorand_ManifestKey_Backup_der());
}

std::vector<TrustedKey> BuiltInKeys::Release() { return {Primary(), Backup()}; }

}  // namespace velkorand::launcher::core::updates
