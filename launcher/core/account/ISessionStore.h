#pragma once
// Answers whether there is a usable remembered sign-in. Any thread may call.
#include "launcher/core/account/StoreRead.h"

namespace velkorand::launcher::core::account {

class ISessionStore {
 public:
  virtual ~ISessionStore() = default;
  // Never throws for a failure of the store or of the content: the problem is in the reading.
  virtual StoreRead Load() = 0;
};

}  // namespace velkorand::launcher::core::account
