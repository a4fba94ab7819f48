#pragma once
// The secret item of an access key that earlier launchers kept. Nothing reads or writes it any
// more; the uninstall deletes it with the remembered sign-in. A plain value; any thread.
#include "launcher/core/account/SecretItem.h"

namespace velkorand::launcher::core::packaging {

class AccessKeyLeftovers {
 public:
  static inline const account::SecretItem Item{
      "launcher-access-key",
      "launcher-access-key.dat",
      "com.velkorand.launcher.access-key",
      "access-key",
      "The stored access key couldn't be read.",
      "The stored access key could be read by other users.",
      "The access key couldn't be stored",
      "The stored access key couldn't be deleted",
  };
};

}  // namespace velkorand::launcher::core::packaging
