#pragma once
// Tells the account service what came of each install run: turns a finished run into a report,
// keeps a short queue of the signed-in session's reports, and sends them one at a time in the
// background with the session's access token. A check's report with the same once key goes at
// most once per player and session; a 429 holds every send to the end of the service's current
// hour; a refusal drops a report for good; no answer or a 5xx keeps it for the next drain.
//
// Ended, SignedOut and Stop are called on the UI thread, SendAsync also from the resend timer's
// thread; every member is touched under one lock that is never held across a network call. At
// most one drain runs at a time, on a worker thread of its own. Destroying the reporter stops the
// drain under way and waits for it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/SessionKeeper.h"
#include "launcher/core/account/TokenLife.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/updates/InstallIdFile.h"
#include "launcher/core/updates/InstallReport.h"
#include "launcher/core/updates/RunEnd.h"

namespace velkorand::launcher::core::updates {

class InstallReporter {
 public:
  using SessionEnded = std::function<void(const std::string& problem)>;
  using ReportIdSource = std::function<std::string()>;

  static constexpr std::size_t MaxQueued = 16;
  static constexpr std::chrono::hours HoldWindow{1};

  // What came of sending one report.
  enum class Sent : std::int32_t {
    Done = 0,            // taken: removed, its once key spent
    Dropped = 1,         // refused for good: removed, its once key spent
    DroppedUnspent = 2,  // stopped, or no install id: removed, once key not spent
    Keep = 3,            // try later: stays, the drain ends
    SessionGone = 4,     // signed out or another session: reports of other sessions go
  };

  struct Queued {
    InstallReport Report;
    std::string Id;
    std::string Session;
    std::string Player;
    account::TokenLife::Duration EndedAt{0};

    bool operator==(const Queued&) const = default;
  };

  // No monotonic clock: TokenLife::SystemMonotonic. No session-ended function: a sign-out found
  // while sending only drops reports. No report id source: 16 random lower-case hex digits.
  InstallReporter(std::shared_ptr<account::AccountClient> client, std::shared_ptr<account::SessionKeeper> keeper,
                  std::shared_ptr<InstallIdFile> installId, account::TokenLife::WallClock wallClock,
                  account::TokenLife::MonoClock monoClock = {}, SessionEnded sessionEnded = {},
                  ReportIdSource reportIds = {});
  ~InstallReporter();
  InstallReporter(const InstallReporter&) = delete;
  InstallReporter& operator=(const InstallReporter&) = delete;

  // Queues the run's report, when it has one and a session is held, and starts sending.
  base::Job Ended(const RunEnd& end);
  // Starts a drain unless one runs or the reporter is stopped; the running or new drain.
  base::Job SendAsync(std::stop_token stop = {});
  // Empties the queue and lifts the hold; the spent once keys stay.
  void SignedOut();
  // Stops for good: the queue is emptied and nothing is sent afterwards.
  void Stop();

  std::vector<Queued> QueuedReports() const;
  // "session:" + the session id when the player id is empty.
  static std::string PlayerKey(const account::SignedInView& view);

 private:
  void Drain(std::stop_token stop);
  Sent SendOne(const Queued& queued, std::stop_token stop);
  Sent NoToken(const account::KeeperOutcome& outcome);
  std::int64_t AgeOf(const Queued& queued) const;
  void SpendLocked(const Queued& queued, const std::string& once);
  bool HeldLocked() const;

  std::shared_ptr<account::AccountClient> client_;
  std::shared_ptr<account::SessionKeeper> keeper_;
  std::shared_ptr<InstallIdFile> installId_;
  account::TokenLife::WallClock wall_;
  account::TokenLife::MonoClock mono_;
  SessionEnded sessionEnded_;
  ReportIdSource reportIds_;
  std::stop_source lifetime_;

  mutable std::mutex mutex_;
  std::deque<Queued> queue_;
  std::set<std::pair<std::string, std::string>> spent_;
  bool draining_ = false;
  bool stopped_ = false;
  base::Job drain_ = base::Job::Completed();
  std::optional<account::TokenLife> hold_;
};

}  // namespace velkorand::launcher::core::updates
