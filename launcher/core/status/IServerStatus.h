#pragma once
// A reader of one game server's status: all the rest of the launcher knows of the real client and
// of its fixed stand-in. ReadAsync may be called from any worker thread, never from the UI thread.
#include <stop_token>

#include "launcher/core/status/StatusReading.h"

namespace velkorand::launcher::core::status {

class IServerStatus {
 public:
  virtual ~IServerStatus() = default;

  // Blocks until a reading is made. Expected failures are readings (unreachable); only a stop
  // asked for through `stop` ends it early, by throwing base::Cancelled.
  virtual StatusReading ReadAsync(std::stop_token stop) = 0;

  // Ends the reader when its server is no longer followed: a read in flight is aborted. Readers
  // that hold nothing to end keep this default.
  virtual void Dispose() noexcept {}
};

}  // namespace velkorand::launcher::core::status
