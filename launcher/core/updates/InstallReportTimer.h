#pragma once
// Sends the queued install reports again from time to time: 600 s after it starts and every 600 s
// after that, it calls the send function (the reporter's SendAsync with no stop token) on a thread
// of its own. Destroying the timer stops that thread and waits for it; a send under way is the
// reporter's and goes on without it.
#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

namespace velkorand::launcher::core::updates {

class InstallReportTimer {
 public:
  // Waits one interval; false when `stop` ended the wait.
  using Wait = std::function<bool(std::chrono::seconds interval, std::stop_token stop)>;

  static constexpr std::chrono::seconds Interval{600};

  // No wait: the steady clock's.
  explicit InstallReportTimer(std::function<void()> send, Wait wait = {});
  ~InstallReportTimer();
  InstallReportTimer(const InstallReportTimer&) = delete;
  InstallReportTimer& operator=(const InstallReportTimer&) = delete;

  static bool SteadyWait(std::chrono::seconds interval, std::stop_token stop);

 private:
  std::function<void()> send_;
  Wait wait_;
  std::jthread thread_;
};

}  // namespace velkorand::launcher::core::updates
