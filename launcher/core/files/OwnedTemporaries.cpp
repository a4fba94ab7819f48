/*
 * Hands Durable a test that accepts a target matching an entry of Names exactly, case included,
 * and refuses the others.
 */
#include "launcher/core/files/OwnedTemporaries.h"

#include <algorithm>

#include "launcher/core/files/Durable.h"

namespace velkorand::launcher::core::files {

void OwnedTemporaries::Sweep(const std::string& settingsFolder) {
  Durable::SweepTemporaries(settingsFolder, [](std::string_view target) {
    return std::find(Names.begin(), Names.end(), target) != Names.end();
  });
}

}  // namespace velkorand::launcher::core::files
