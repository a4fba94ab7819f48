#pragma once
// What the old access-key sign-in left behind: its secret item, which nothing reads or writes any
// more and the uninstall deletes with the remembered sign-in, and the hand-off files it dropped in
// the settings folder, which the lock holder deletes at start. Item is a plain value (any
// thread); the sweep blocks on the disk and belongs to start-up.
#include <string>
#include <string_view>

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

  // Exactly "access-key-" + 32 digits of 0-9 or a-f (lower case only) + ".tmp".
  static bool IsHandoffName(std::string_view name);

  // Deletes the hand-off files lying directly in `folder` and answers how many went. A file that
  // can't be deleted is left for the next start; a folder that can't be listed (or stops being
  // listable) ends the sweep with the count so far. Never throws.
  static int SweepLeftovers(const std::string& folder);
};

}  // namespace velkorand::launcher::core::packaging
