#pragma once
// What a run needs of the server chosen now: its platform origin, put on the game's command line,
// and the token source that the run's pipe asks for the game's tokens. Read afresh at each start.
// A plain value (no equality: the token source is a function); safe to copy between threads.
#include <string>

#include "launcher/core/launch/GamePipeServer.h"

namespace velkorand::launcher::core::launch {

struct LaunchTarget {
  std::string PlatformOrigin;          // an https origin of scheme, host and port
  GamePipeServer::TokenSource Tokens;  // called by the run's pipe, on its serve thread
};

}  // namespace velkorand::launcher::core::launch
