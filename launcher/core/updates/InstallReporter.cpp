/*
 * Queues the reports of finished runs in memory and sends them one after another from a single
 * background drain. Ended adds a report and calls SendAsync, which starts Drain unless one is
 * running; Drain passes the front report to SendOne and removes or keeps it by the answer. Each
 * report is tied to the session it was queued under and is not sent under another. mutex_ guards
 * the queue, the hold, the spent keys and the flags, and is released during network calls.
 */
#include "launcher/core/updates/InstallReporter.h"

#include <algorithm>
#include <new>

#include "launcher/core/base/RandomHex.h"

namespace velkorand::launcher::core::updates {

InstallReporter::InstallReporter(std::shared_ptr<account::AccountClient> client,
                                 std::shared_ptr<account::SessionKeeper> keeper,
                                 std::shared_ptr<InstallIdFile> installId, account::TokenLife::WallClock wallClock,
                                 account::TokenLife::MonoClock monoClock, SessionEnded sessionEnded,
                                 ReportIdSource reportIds)
    : client_(std::move(client)),
      keeper_(std::move(keeper)),
      installId_(std::move(installId)),
      wall_(std::move(wallClock)),
      mono_(monoClock ? std::move(monoClock) : account::TokenLife::MonoClock(account::TokenLife::SystemMonotonic)),
      sessionEnded_(std::move(sessionEnded)),
      reportIds_(reportIds ? std::move(reportIds) : ReportIdSource([] { return base::RandomHex(8); })) {}

InstallReporter::~InstallReporter() {
  // The drain uses this object's members, so it must end before they go. It is waited for without
  // the lock, which Drain needs in order to finish.
  lifetime_.request_stop();
  base::Job drain;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    drain = drain_;
  }
  try {
    drain.Wait();
  } catch (...) {
    // Reported as a fault where it happened.
  }
}

std::string InstallReporter::PlayerKey(const account::SignedInView& view) {
  return view.PlayerId.empty() ? "session:" + view.SessionId : view.PlayerId;
}

base::Job InstallReporter::Ended(const RunEnd& end) {
  const std::optional<InstallReport> report = InstallReport::For(end);
  const std::shared_ptr<const account::SignedInView> view = keeper_->Current();
  if (!report || !view) return base::Job::Completed();
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return base::Job::Completed();
    std::erase_if(queue_, [&](const Queued& queued) { return queued.Session != view->SessionId; });
    const std::string player = PlayerKey(*view);
    const std::optional<std::string> once = report->Once();
    bool skip = false;
    if (once) {
      // The session key is looked up as well, because the report may have been spent before the
      // player's id was known.
      skip = spent_.contains({player, *once}) || spent_.contains({"session:" + view->SessionId, *once}) ||
             std::any_of(queue_.begin(), queue_.end(), [&](const Queued& queued) {
               return queued.Report.Once() == once && (queued.Player == player || queued.Session == view->SessionId);
             });
    }
    if (!skip) {
      // A full queue gives up its oldest report for the new one. That may be the one being sent,
      // which is why Drain removes by id and not from the front.
      if (queue_.size() >= MaxQueued) queue_.pop_front();
      // The report id is made once, here, so every attempt to send this report carries the same
      // id.
      queue_.push_back({*report, reportIds_(), view->SessionId, player, mono_()});
    }
  }
  return SendAsync();
}

base::Job InstallReporter::SendAsync(std::stop_token stop) {
  std::lock_guard lock(mutex_);
  // A report queued during a drain needs no second one: Drain clears draining_ under the same lock
  // in which it finds the queue empty, so it either sees the new report or lets this call start
  // another job. A stop token passed while a drain runs has no effect on it.
  if (draining_ || stopped_) return drain_;
  draining_ = true;
  drain_ = base::Job::Start("InstallReporter.DrainAsync", [this, stop] { Drain(stop); });
  return drain_;
}

void InstallReporter::SignedOut() {
  std::lock_guard lock(mutex_);
  queue_.clear();
  hold_.reset();
}

void InstallReporter::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  queue_.clear();
}

std::vector<InstallReporter::Queued> InstallReporter::QueuedReports() const {
  std::lock_guard lock(mutex_);
  return {queue_.begin(), queue_.end()};
}

bool InstallReporter::HeldLocked() const { return hold_ && hold_->Left(wall_(), mono_()) > account::TokenLife::Duration(0); }

void InstallReporter::Drain(std::stop_token caller) {
  // One token for the calls: the caller's stop or the reporter's end.
  std::stop_source stops;
  std::stop_callback fromCaller(caller, [&] { stops.request_stop(); });
  std::stop_callback fromLifetime(lifetime_.get_token(), [&] { stops.request_stop(); });
  const std::stop_token stop = stops.get_token();
  while (true) {
    Queued queued;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty() || HeldLocked() || stopped_) {
        draining_ = false;
        return;
      }
      queued = queue_.front();
    }
    Sent sent;
    try {
      sent = SendOne(queued, stop);
    } catch (const std::bad_alloc&) {
      std::lock_guard lock(mutex_);
      // Each way out of the drain must clear this flag; left set, SendAsync would keep returning
      // the finished job and nothing more would be sent.
      draining_ = false;
      throw;
    } catch (...) {
      // The report stays for the next drain.
      std::lock_guard lock(mutex_);
      draining_ = false;
      return;
    }
    const std::shared_ptr<const account::SignedInView> view = keeper_->Current();
    std::lock_guard lock(mutex_);
    switch (sent) {
      case Sent::Keep:
        draining_ = false;
        return;
      case Sent::SessionGone:
        // Reports of the current session stay and the loop goes on with them; with nobody signed
        // in, the whole queue goes.
        std::erase_if(queue_, [&](const Queued& q) { return !view || q.Session != view->SessionId; });
        break;
      default: {
        // By its id: the queue may have moved while the report was on its way.
        std::erase_if(queue_, [&](const Queued& q) { return q.Id == queued.Id; });
        const std::optional<std::string> once = queued.Report.Once();
        // DroppedUnspent leaves the key free, so a later check with the same result can still be
        // reported.
        if (once && (sent == Sent::Done || sent == Sent::Dropped)) SpendLocked(queued, *once);
        break;
      }
    }
  }
}

InstallReporter::Sent InstallReporter::SendOne(const Queued& queued, std::stop_token stop) {
  auto [outcome, token, session] = keeper_->SessionTokenAsync(stop);
  if (!token) return NoToken(outcome);
  // The player may have signed out and in again since the report was queued; it must not go out
  // with the new session's token.
  if (session != queued.Session) return Sent::SessionGone;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return Sent::DroppedUnspent;
  }
  const std::optional<std::string> installId = installId_->Get();
  if (!installId) return Sent::DroppedUnspent;

  account::AccountResult<account::Empty> answer =
      client_->InstallReportAsync(*token, queued.Report.Body(*installId, queued.Id, AgeOf(queued)), stop);
  // One refresh and one more attempt. The session is compared again, since it may have changed
  // meanwhile, and the body is rebuilt with the current age.
  if (answer.Status == 401) {
    const account::KeeperOutcome refreshed = keeper_->RefreshAsync(stop);
    if (refreshed.State != account::KeeperState::SignedIn) return NoToken(refreshed);
    auto [again, renewed, renewedSession] = keeper_->SessionTokenAsync(stop);
    if (!renewed) return NoToken(again);
    if (renewedSession != queued.Session) return Sent::SessionGone;
    answer = client_->InstallReportAsync(*renewed, queued.Report.Body(*installId, queued.Id, AgeOf(queued)), stop);
  }
  if (answer.IsOk()) return Sent::Done;
  // The report stays queued, and hold_ keeps later drains from sending until its time has run out
  // or SignedOut clears it.
  if (answer.Status == 429) {
    std::lock_guard lock(mutex_);
    hold_ = account::TokenLife::Stop(account::TokenLife::ToWindowEnd(HoldWindow, answer.ServerDate), wall_(), mono_(),
                                     answer.ServerDate);
    return Sent::Keep;
  }
  // The service won't take this report, so trying again is pointless; a second 401 ends here too.
  // Other failures, such as 503, keep it for the next drain.
  if (answer.Status >= 400 && answer.Status <= 499) return Sent::Dropped;
  return Sent::Keep;
}

InstallReporter::Sent InstallReporter::NoToken(const account::KeeperOutcome& outcome) {
  if (outcome.State != account::KeeperState::SignedOut) return Sent::Keep;
  // Called without mutex_ held, so the callback may call SignedOut, which locks it.
  if (sessionEnded_) sessionEnded_(outcome.Problem);
  return Sent::SessionGone;
}

std::int64_t InstallReporter::AgeOf(const Queued& queued) const {
  // Measured on the monotonic clock, so a change of the system time doesn't alter the age; 12.7 s
  // counts as 12.
  return std::chrono::floor<std::chrono::seconds>(mono_() - queued.EndedAt).count();
}

void InstallReporter::SpendLocked(const Queued& queued, const std::string& once) {
  spent_.insert({queued.Player, once});
  const std::shared_ptr<const account::SignedInView> view = keeper_->Current();
  // A report queued before the player's id was known carries a "session:" key. Once the id is
  // there, it is spent as well, so the same player's next session doesn't repeat the report.
  if (view && view->SessionId == queued.Session && !view->PlayerId.empty()) spent_.insert({view->PlayerId, once});
}

}  // namespace velkorand::launcher::core::updates
