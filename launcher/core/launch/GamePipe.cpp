/*
 * Builds a fresh pipe name on each call and keeps no state.
 */
#include "launcher/core/launch/GamePipe.h"

#include "launcher/core/base/RandomHex.h"

namespace velkorand::launcher::core::launch {

std::string GamePipe::NewName() { return "vk-" + base::RandomHex(8); }

}  // namespace velkorand::launcher::core::launch
