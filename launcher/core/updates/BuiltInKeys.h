#pragma once
// The two manifest signing keys this launcher trusts, fixed when it is built: no setting adds or
// removes one. Each call makes new key objects; safe from any thread.
#include <vector>

#include "launcher/core/updates/TrustedKey.h"

namespace velkorand::launcher::core::updates {

class BuiltInKeys {
 public:
  static TrustedKey Primary();
  static TrustedKey Backup();
  // Primary first, backup second; the two are equal in rank.
  static std::vector<TrustedKey> Release();
};

}  // namespace velkorand::launcher::core::updates
