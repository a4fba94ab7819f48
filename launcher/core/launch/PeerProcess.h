#pragma once
// The process on the other end of a connected pipe instance, as the kernel recorded it when the
// connection was made (SO_PEERCRED), so a process can't pass itself off as another by what it
// sends. Safe from any thread that may use the instance.
#include <optional>
#include <sys/types.h>

#include "launcher/core/instance/NamedPipeServer.h"

namespace velkorand::launcher::core::launch {

class PeerProcess {
 public:
  // The connected peer's process id, or none when the instance has no peer or it can't be read.
  static std::optional<pid_t> IdOf(const instance::NamedPipeServer& instance) noexcept;
};

}  // namespace velkorand::launcher::core::launch
