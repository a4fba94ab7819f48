#pragma once
// The one table from an account-service refusal word to the sentence the account screens show;
// every account flow falls back on it for the words it does not handle itself. Pure.
#include <string>
#include <string_view>

namespace velkorand::launcher::core::account {

class AccountWords {
 public:
  static std::string For(std::string_view word, std::string_view detail);
};

}  // namespace velkorand::launcher::core::account
