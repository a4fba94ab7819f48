/*
 * Keeps the card's state and moves every change of it through one path: a command or Refresh calls
 * RunAsync, a worker runs the action and reads the status into an Outcome, and Apply turns that
 * into status_ and problem_ before the properties are announced. busy_ goes up before the worker
 * starts and comes down in Apply, so a second run can't overlap the first.
 */
#include "launcher/app/packaging/PreviousLauncherViewModel.h"

#include <QPointer>

#include <exception>

#include "launcher/app/PropertyAnnouncer.h"
#include "launcher/core/base/ExceptionType.h"
#include "launcher/core/base/UiJob.h"
#include "launcher/core/logs/LauncherLog.h"

namespace velkorand::launcher {

namespace {

using core::packaging::HandBack;
using core::packaging::HandBackStatus;
using core::packaging::PreviousLauncher;

// Inside a catch block: the failure's message.
std::string CurrentMessage() {
  // The bare rethrow needs an exception in flight; called outside a catch block it would end the
  // process.
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return core::base::CurrentExceptionShortType();
  }
}

}  // namespace

PreviousLauncherViewModel::PreviousLauncherViewModel(std::shared_ptr<PreviousLauncher> offer, Log log,
                                                     std::shared_ptr<core::base::UiInvoker> invoker, QObject* parent)
    : QObject(parent),
      offer_(std::move(offer)),
      log_(log ? std::move(log) : core::logs::LauncherLog::StandardErrorSink()),
      invoker_(std::move(invoker)) {
  use_ = std::make_unique<Command>([this] { RunAsync([](PreviousLauncher& offer) { return offer.Use(); }); });
  undo_ = std::make_unique<Command>([this] { RunAsync([](PreviousLauncher& offer) { return offer.Undo(); }); });
  // With no offer the state is fixed here, so Line has something to say and neither CanUse nor
  // CanUndo can become true.
  if (!offer_) status_ = HandBackStatus{HandBack::NotInstalled, std::nullopt, std::nullopt, std::nullopt};
  Refresh();
}

core::base::Job PreviousLauncherViewModel::Refresh() {
  if (!offer_) {
    ChangedAll();
    return core::base::Job::Completed();
  }
  // An empty action makes the worker read the status and nothing else.
  return RunAsync({});
}

core::base::Job PreviousLauncherViewModel::RunAsync(Action action) {
  if (!offer_ || busy_) return core::base::Job::Completed();
  busy_ = true;
  ChangedAll();
  QPointer<PreviousLauncherViewModel> self(this);
  // The worker holds its own share of the offer, so the card may be destroyed during the run.
  std::shared_ptr<PreviousLauncher> offer = offer_;
  return core::base::UiJob::Start(
      invoker_, "previous launcher",
      [self, offer, action]() -> core::base::UiJob::Apply {
        Outcome outcome;
        outcome.acted = static_cast<bool>(action);
        // An action that throws skips the status read as well, and Apply then takes the failure
        // branch.
        try {
          if (action) outcome.text = action(*offer);
          outcome.status = offer->Status();
        } catch (...) {
          outcome.failure = CurrentMessage();
        }
        return [self, outcome] {
          if (self) self->Apply(outcome);
        };
      },
      [self] {
        // Runs after Apply, and also when showing the outcome failed: the card never stays off.
        if (!self || !self->busy_) return;
        // Reached only when Apply didn't get as far as clearing busy_ itself.
        self->busy_ = false;
        self->ChangedAll();
      });
}

void PreviousLauncherViewModel::Apply(const Outcome& outcome) {
  if (!outcome.failure) {
    // An action's text, or blank when it had none, replaces the problem. A plain read clears only
    // an earlier read error, so a refresh doesn't wipe out what Use or Undo reported.
    if (outcome.acted) {
      problem_ = QString::fromStdString(outcome.text.value_or(""));
    } else if (problemIsReadError_) {
      problem_.clear();
    }
    problemIsReadError_ = false;
    status_ = outcome.status;
  } else {
    log_("[LAUNCHER] can't read the previous launcher's offer: " + *outcome.failure);
    problem_ = QString::fromStdString("The launcher couldn't read its launcher builds: " + *outcome.failure);
    problemIsReadError_ = true;
    // With the status unread, an offer already taken must still be undoable, so a status is made
    // up from the lock alone: lock held gives UndoOffered, not held gives UndoNoLock. Previous is
    // carried over from the last known status, if there was one.
    if (offer_->Taken()) {
      bool holds = true;
      try {
        holds = offer_->LockHeld();
      } catch (...) {
        // Asking failed: the undo stays offered, and Undo itself says what is wrong.
      }
      status_ = HandBackStatus{holds ? HandBack::UndoOffered : HandBack::UndoNoLock,
                               status_ ? status_->Previous : std::nullopt, std::nullopt, std::nullopt};
    } else {
      // No status at all: Line is empty and both commands are off until a later read succeeds.
      status_.reset();
    }
  }
  // Cleared before announcing, since CanUse and CanUndo are read again then and depend on it.
  busy_ = false;
  ChangedAll();
}

bool PreviousLauncherViewModel::ShowsUndo() const {
  return StateIs(HandBack::UndoOffered) || StateIs(HandBack::UndoNoLock);
}

bool PreviousLauncherViewModel::CanUse() const { return StateIs(HandBack::Offered) && !busy_; }

bool PreviousLauncherViewModel::CanUndo() const { return StateIs(HandBack::UndoOffered) && !busy_; }

QString PreviousLauncherViewModel::Line() const {
  return status_ ? QString::fromStdString(PreviousLauncher::Line(*status_)) : QString();
}

void PreviousLauncherViewModel::ChangedAll() {
  // The names must match the Q_PROPERTY names; Use and Undo are constant and need no announcement.
  for (const char* name : {"ShowsUndo", "ShowsUse", "CanUse", "CanUndo", "Line", "Problem", "HasProblem"}) {
    Raise(name);
  }
}

void PreviousLauncherViewModel::Raise(const char* name) { PropertyAnnouncer::Announce(*this, name, Changed); }

}  // namespace velkorand::launcher
