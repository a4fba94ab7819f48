/*
 * Passes the given value to ServiceOrigin with the built-in origin, variable name and label.
 */
#include "launcher/core/account/AuthOrigin.h"

namespace velkorand::launcher::core::account {

PickedOrigin AuthOrigin::Pick(std::optional<std::string_view> value) {
  return ServiceOrigin::PickOrigin(value, kBuiltIn, kVariable, "auth origin");
}

}  // namespace velkorand::launcher::core::account
