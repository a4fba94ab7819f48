#pragma once
// The text of OpenSSL's newest error on this thread, for messages. OpenSSL keeps a queue of
// errors per thread; Take empties it, so that an old entry can't surface later as the cause of an
// unrelated failure on the same thread. Safe from any thread (each reads its own queue).
#include <string>
#include <string_view>

namespace velkorand::launcher::core::base {

class OpenSslError {
 public:
  // The newest error's reason ("unsupported"), or its whole line when OpenSSL has no reason text
  // for it, or `fallback` when the queue is empty.
  static std::string Take(std::string_view fallback);
};

}  // namespace velkorand::launcher::core::base
