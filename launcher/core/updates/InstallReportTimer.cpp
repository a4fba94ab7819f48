/*
 * Runs one thread that alternates between waiting an interval and calling send_ until the wait
 * reports a stop.
 */
#include "launcher/core/updates/InstallReportTimer.h"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "launcher/core/base/Faults.h"

namespace velkorand::launcher::core::updates {

InstallReportTimer::InstallReportTimer(std::function<void()> send, Wait wait)
    : send_(std::move(send)), wait_(wait ? std::move(wait) : Wait(SteadyWait)) {
  thread_ = std::jthread([this](std::stop_token stop) {
    base::RunReportingFaults("InstallReportTimer", [&] {
      while (wait_(Interval, stop)) base::RunReportingFaults("InstallReportTimer", [&] { send_(); });
    });
  });
}

InstallReportTimer::~InstallReportTimer() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

bool InstallReportTimer::SteadyWait(std::chrono::seconds interval, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // The predicate is false throughout, so a spurious wake-up goes back to waiting; only the
  // elapsed interval or a stop ends the wait. A stop that coincides with the timeout still returns
  // false.
  woken.wait_for(lock, stop, interval, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace velkorand::launcher::core::updates
