/*
 * Takes a typed grant code through one redemption at a time and shows how it ended. The request
 * runs in a job, which hands back a step that applies the result through the invoker; a redeemed
 * code then starts a further job through the granted callback. Sign-out can overtake a request, so
 * each one remembers the generation it began in, and a result from an earlier generation changes
 * nothing on screen. State is set first and announced afterwards, in one go, by the method that
 * shows a line.
 */
#include "launcher/app/main/GrantCodeViewModel.h"

#include <QPointer>

#include <exception>
#include <future>
#include <stop_token>
#include <thread>
#include <utility>

#include "launcher/app/PropertyAnnouncer.h"
#include "launcher/core/account/SecretStores.h"
#include "launcher/core/account/TypedText.h"
#include "launcher/core/base/ExceptionType.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/base/UiJob.h"
#include "launcher/core/base/WorkGroup.h"

namespace velkorand::launcher {

using core::account::RedeemResult;
using core::account::Redemption;

namespace {

// Blank as the redeemer sees it: its trimming takes every Unicode space (a no-break space from a
// paste, an ideographic space from an input method), so the button offers nothing it would refuse.
bool IsBlank(const std::string& text) { return core::account::TypedText::Trim(text).empty(); }

}  // namespace

GrantCodeViewModel::GrantCodeViewModel(std::shared_ptr<core::base::UiInvoker> invoker, RedeemFunction redeem,
                                       ServersViewModel& picker, GrantedFunction granted, SessionEnded sessionEnded, LineWriter log,
                                       QObject* parent)
    : QObject(parent),
      invoker_(std::move(invoker)),
      redeemFunction_(std::move(redeem)),
      picker_(picker),
      granted_(std::move(granted)),
      sessionEnded_(std::move(sessionEnded)),
      log_(log ? std::move(log) : LineWriter(&core::account::SecretStores::StandardOutput)),
      redeem_(new Command([this] { RedeemAsync(); }, this)) {
  // The guarded pointer lets the picker go on announcing after this object is gone. An empty
  // property name is treated like a change of IsSignedIn.
  QPointer<GrantCodeViewModel> self(this);
  picker_.PropertyChanged.Connect([self, &picker](const std::string& name) {
    if (self.isNull()) return;
    if ((name == "IsSignedIn" || name.empty()) && !picker.IsSignedIn()) self->SignedOut();
  });
}

std::unique_ptr<GrantCodeViewModel> GrantCodeViewModel::ForAccount(
    std::shared_ptr<core::base::UiInvoker> invoker, std::shared_ptr<core::account::GrantCodeRedeemer> redeemer,
    ServersViewModel& picker, GrantedFunction granted, SessionEnded sessionEnded, QObject* parent) {
  // The empty log writer makes the constructor fall back to standard output; the lambda's shared
  // pointer keeps the redeemer alive while a request uses it.
  return std::make_unique<GrantCodeViewModel>(
      invoker,
      [redeemer](const std::string& code, std::stop_token stop) { return redeemer->RedeemAsync(code, stop); }, picker,
      std::move(granted), std::move(sessionEnded), LineWriter{}, parent);
}

bool GrantCodeViewModel::CanRedeem() const { return picker_.IsSignedIn() && !isBusy_ && !IsBlank(code_); }

void GrantCodeViewModel::Announce(const char* name) { PropertyAnnouncer::Announce(*this, name, PropertyChanged); }

void GrantCodeViewModel::SetCode(const std::string& code) {
  if (code == code_) return;
  code_ = code;
  Announce("Code");
  Announce("CanRedeem");
}

void GrantCodeViewModel::WriteCode(const QString& code) {
  core::base::RunReportingFaults("typing a grant code", [&] { SetCode(code.toStdString()); });
}

// Announces all six names whether or not they changed, because callers alter the code and the busy
// flag directly; they must do so before calling this.
void GrantCodeViewModel::Show(std::string line, bool problem) {
  line_ = std::move(line);
  isProblem_ = problem;
  for (const char* name : {"Code", "Line", "IsProblem", "IsDone", "IsBusy", "CanRedeem"}) Announce(name);
}

// The returned job ends only after the redemption and any re-read it started; when nothing can be
// redeemed it is already complete.
core::base::Job GrantCodeViewModel::RedeemAsync() {
  if (!CanRedeem()) return core::base::Job::Completed();
  // A request begun at generation 0 finds 1 here after a sign-out, so its result no longer counts
  // as current.
  const std::int32_t generation = generation_;
  auto source = std::make_shared<std::stop_source>();
  running_ = source;
  isBusy_ = true;
  Show("", false);

  // What the redemption's job waits for after the UI step: the re-read a redeemed code starts.
  auto granted = std::make_shared<core::base::Job>();
  QPointer<GrantCodeViewModel> self(this);
  const core::base::Job settled = core::base::UiJob::Start(
      invoker_, "redeeming a grant code",
      [redeem = redeemFunction_, code = code_, source, self, generation,
       granted](const std::stop_token& closing) -> core::base::UiJob::Apply {
        // The launcher's close ends the redemption as a sign-out does: it must not wait for the service.
        const std::stop_callback closed(closing, [source] { source->request_stop(); });
        Redemption redemption;
        std::exception_ptr failure;
        std::string failureType;
        // A failure is carried into the UI step instead of leaving here, since only that step can
        // tell whether it should still be shown.
        try {
          redemption = redeem(code, source->get_token());
        } catch (...) {
          failure = std::current_exception();
          failureType = core::base::CurrentExceptionShortType();
        }
        return [self, generation, source, granted, redemption, failure, failureType]() mutable {
          if (self.isNull()) {
            if (failure) std::rethrow_exception(failure);
            return;
          }
          GrantCodeViewModel& entry = *self;
          const bool current = generation == entry.generation_;
          if (failure) {
            // After a sign-out the failure is nobody's to show: it ends the job instead.
            if (!current) {
              // Compared by identity: after a sign-out a newer request may have put its own stop
              // source here, and that one must stay.
              if (entry.running_ == source) entry.running_.reset();
              std::rethrow_exception(failure);
            }
            entry.log_("[ACCOUNT] grant-code redemption failed (" + failureType + ")");
            redemption = Redemption{RedeemResult::Problem, "The code couldn't be sent. Try again."};
          }
          if (entry.running_ == source) entry.running_.reset();
          // Sign-out has already cleared the busy flag, and a newer request may have set it again,
          // so a stale result leaves it alone.
          if (!current) return;
          entry.isBusy_ = false;
          entry.Settle(redemption, *granted);
        };
      },
      {});
  // The inner jobs report their own faults; this one only carries the end of both.
  auto whole = std::make_shared<std::promise<void>>();
  core::base::Job job(whole->get_future().share());
  // The re-read's job is looked at only after the first wait, because the UI step is what fills it
  // in; it stays invalid when no re-read was started.
  core::base::WorkGroup::Current().Start("redeeming a grant code", [settled, granted, whole](const std::stop_token&) {
    try {
      settled.Wait();
      if (granted->Valid()) granted->Wait();
      whole->set_value();
    } catch (...) {
      // Whoever waits on the returned job gets the failure of either inner job through the
      // promise.
      whole->set_exception(std::current_exception());
    }
  });
  return job;
}

void GrantCodeViewModel::Settle(const Redemption& redemption, core::base::Job& granted) {
  switch (redemption.Result) {
    case RedeemResult::Redeemed:
      // Cleared before the line is shown, so that the announcement of Code already reads empty.
      code_.clear();
      Show(redemption.Words, false);
      if (granted_) granted = granted_();
      return;
    case RedeemResult::SignedOut:
      Show("", false);
      sessionEnded_(redemption.Words);
      return;
    // The typed code is kept here, so the user can correct it or send it again.
    default:
      Show(redemption.Words, true);
      return;
  }
}

void GrantCodeViewModel::SignedOut() {
  // Moving the generation on makes the running request stale even if it finishes despite the stop
  // request, which only asks it to end.
  ++generation_;
  std::shared_ptr<std::stop_source> running = std::move(running_);
  running_.reset();
  if (running) running->request_stop();
  isBusy_ = false;
  code_.clear();
  Show("", false);
}

}  // namespace velkorand::launcher
