#pragma once
// Names the private pipe of one game run. Each run gets a name of its own that no other process
// can guess, so a stray client can't find the pipe before the game does. Safe from any thread.
#include <string>

namespace velkorand::launcher::core::launch {

class GamePipe {
 public:
  // "vk-" followed by 16 lower-case hexadecimal digits of fresh random bytes: 19 characters.
  static std::string NewName();
};

}  // namespace velkorand::launcher::core::launch
