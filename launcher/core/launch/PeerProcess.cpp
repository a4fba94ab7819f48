/*
 * Turns any exception from the peer lookup into none, since one leaving a noexcept function would
 * terminate.
 */
#include "launcher/core/launch/PeerProcess.h"

namespace velkorand::launcher::core::launch {

std::optional<pid_t> PeerProcess::IdOf(const instance::NamedPipeServer& instance) noexcept {
  try {
    return instance.Peer().Pid;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace velkorand::launcher::core::launch
