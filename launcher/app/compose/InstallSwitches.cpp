/*
 * Reads the fake-install scenario through the caller's environment function, which must be set;
 * empty text counts as unset.
 */
#include "launcher/app/compose/InstallSwitches.h"

namespace velkorand::launcher {

std::optional<std::string> InstallSwitches::Fake(const Environment& environment) {
  std::optional<std::string> value = environment(FakeVariable);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace velkorand::launcher
