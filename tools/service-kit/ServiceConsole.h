#pragma once
// The console of a stand-in service: whole lines to standard output, flushed at once (tests and
// the demo script read them as they come), and the wait for the signal that stops the service.
// Say may be called from any thread; BlockStopSignals must be called before the first thread
// starts, so that only WaitForStop receives SIGINT and SIGTERM.
#include <string_view>

namespace velkorand::tools {

class ServiceConsole {
 public:
  static void Say(std::string_view line);
  static void BlockStopSignals();
  // Returns the signal that asked the service to stop.
  static int WaitForStop();
};

}  // namespace velkorand::tools
