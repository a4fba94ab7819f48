#pragma once
// What the rest of the launcher may see of the held session. A plain value.
#include <string>

namespace velkorand::launcher::core::account {

struct SignedInView {
  std::string Username;
  std::string PlayerId;
  std::string SessionId;
  bool Remember = false;

  bool operator==(const SignedInView&) const = default;
};

}  // namespace velkorand::launcher::core::account
