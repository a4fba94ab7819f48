/*
 * Leads the uninstall from the first button to its end. OnBegin opens the confirmation,
 * ConfirmAsync checks the game and the lock again, starts the halt of installs and hands the
 * blocking work to a worker, and Ended takes the result back to the card or shuts the application
 * down. The flags confirming_, busy_ and launcherGone_, with the two answers stored by Refresh,
 * decide which buttons are on; every change of them is followed by ChangedAll so that the bindings
 * keep up.
 */
#include "launcher/app/packaging/UninstallViewModel.h"

#include <QPointer>

#include <exception>

#include "launcher/app/PropertyAnnouncer.h"
#include "launcher/core/base/ExceptionType.h"
#include "launcher/core/base/UiJob.h"
#include "launcher/core/logs/LauncherLog.h"

namespace velkorand::launcher {

namespace {

using core::packaging::UninstallChoice;
using core::packaging::UninstallOutcome;
using core::packaging::UninstallResult;

// Shown by Line after an AppLeft outcome, in place of a problem text.
constexpr const char* AppLeftLine =
    "Everything else is removed, but this Mac doesn't let the launcher delete itself from Applications. Quit it, then "
    "drag Velkorand Launcher from Applications to the Trash, which asks for an administrator's password.";

// The false says the launcher is still there, so the card stays usable and the uninstall can be
// tried again.
UninstallResult Stopped(const std::string& message) {
  return {UninstallOutcome::Failed, "The uninstall stopped: " + message, false};
}

// Inside a catch block: the failure as the card shows it.
UninstallResult StoppedByCurrent() {
  try {
    throw;
  } catch (const std::exception& error) {
    return Stopped(error.what());
  } catch (...) {
    return Stopped(core::base::CurrentExceptionShortType());
  }
}

}  // namespace

UninstallViewModel::UninstallViewModel(Run run, Flag gameRunning, Flag holdsLock, Halt haltInstalls, Action shutDown,
                                       std::shared_ptr<core::base::UiInvoker> invoker, Log log, QObject* parent)
    : QObject(parent),
      run_(std::move(run)),
      gameRunning_(std::move(gameRunning)),
      holdsLock_(std::move(holdsLock)),
      haltInstalls_(std::move(haltInstalls)),
      shutDown_(std::move(shutDown)),
      invoker_(std::move(invoker)),
      log_(log ? std::move(log) : core::logs::LauncherLog::StandardErrorSink()) {
  begin_ = std::make_unique<Command>([this] { OnBegin(); });
  cancel_ = std::make_unique<Command>([this] { OnCancel(); });
  confirm_ = std::make_unique<Command>([this] { ConfirmAsync(); });
  // Both functions are asked already during construction, so they must be ready to be called by
  // then.
  Refresh();
}

bool UninstallViewModel::AskedAtStart(const QStringList& arguments) {
  return arguments.contains(QStringLiteral("--uninstall"), Qt::CaseSensitive);
}

bool UninstallViewModel::BeginIfAsked(const QStringList& arguments) {
  if (!AskedAtStart(arguments)) return false;
  // OnBegin may still decline, for instance while a game runs; the answer is true all the same,
  // because it tells only that the argument was there.
  begin_->Execute();
  return true;
}

void UninstallViewModel::Refresh() {
  // A missing function counts as no. Without gameRunning_ no game blocks the uninstall, but
  // without holdsLock_ it stays off.
  gameRuns_ = gameRunning_ && gameRunning_();
  holdsLockNow_ = holdsLock_ && holdsLock_();
  ChangedAll();
}

QString UninstallViewModel::Line() const {
  // The order is the precedence: an app that was left behind may come with launcherGone_ set, and
  // its instructions must win over the plain text below.
  if (appLeft_) return QString::fromUtf8(AppLeftLine);
  if (launcherGone_) return QStringLiteral("Off: the launcher is already removed.");
  if (gameRuns_) return QStringLiteral("Off while the game runs.");
  if (holdsLockNow_) {
    return QStringLiteral(
        "Removes the launcher and the installed game from this computer. The logs and the settings stay unless you "
        "tick them.");
  }
  return QStringLiteral("Off: this launcher doesn't hold its lock. Close it, start it again, then uninstall.");
}

void UninstallViewModel::SetAlsoLogs(bool value) {
  alsoLogs_ = value;
  Raise("AlsoLogs");
}

void UninstallViewModel::SetAlsoSettings(bool value) {
  alsoSettings_ = value;
  Raise("AlsoSettings");
}

void UninstallViewModel::OnBegin() {
  if (!CanBegin()) return;
  // Each confirmation starts with both boxes unticked, so a choice from a cancelled one is never
  // carried over.
  alsoLogs_ = false;
  alsoSettings_ = false;
  problem_.clear();
  confirming_ = true;
  ChangedAll();
}

void UninstallViewModel::OnCancel() {
  // Once the worker has started there is no way back, so the confirmation stays open until Ended
  // closes it.
  if (busy_) return;
  confirming_ = false;
  ChangedAll();
}

core::base::Job UninstallViewModel::ConfirmAsync() {
  if (!confirming_ || busy_) return core::base::Job::Completed();
  // The game may have started, or the lock been lost, since the confirmation was opened, so the
  // stored answers are renewed before anything is removed.
  Refresh();
  if (gameRuns_) {
    problem_ = QString::fromUtf8(CloseTheGame.data(), static_cast<qsizetype>(CloseTheGame.size()));
    ChangedAll();
    return core::base::Job::Completed();
  }
  // The line already says why.
  if (!holdsLockNow_) return core::base::Job::Completed();

  // Copied now, so ticking a box during the run changes nothing in it.
  const UninstallChoice choice{alsoLogs_, alsoSettings_};
  busy_ = true;
  ChangedAll();

  // The halt is started here, on the UI thread, and waited for on the worker: its runs end
  // through this thread's event loop, which must keep turning meanwhile.
  core::base::Job halted;
  std::optional<UninstallResult> haltFailure;
  try {
    halted = haltInstalls_ ? haltInstalls_() : core::base::Job::Completed();
  } catch (...) {
    // Kept instead of returned: the failure travels through the job like any other, and Ended then
    // clears busy_ and shows it.
    haltFailure = StoppedByCurrent();
  }
  QPointer<UninstallViewModel> self(this);
  // The worker uses this copy and never reads the card, which may be gone before the run ends.
  Run run = run_;
  return core::base::UiJob::Start(
      invoker_, "uninstall",
      [self, run, choice, halted, haltFailure]() -> core::base::UiJob::Apply {
        UninstallResult result;
        if (haltFailure) {
          result = *haltFailure;
        } else {
          try {
            // The removal must not begin while an install is still writing, so the halt is waited
            // for first; if waiting throws, run isn't called.
            if (halted.Valid()) halted.Wait();
            result = run(choice);
          } catch (...) {
            result = StoppedByCurrent();
          }
        }
        return [self, result] {
          if (self) self->Ended(result);
        };
      },
      [] {});
}

void UninstallViewModel::Ended(const UninstallResult& result) {
  confirming_ = false;
  busy_ = false;
  if (result.Outcome == UninstallOutcome::Done) {
    ChangedAll();
    // The last step, after the bindings are told, and nothing is asked or logged afterwards.
    if (shutDown_) shutDown_();
    return;
  }
  log_("[LAUNCHER] uninstall: " + result.Message);
  appLeft_ = result.Outcome == UninstallOutcome::AppLeft;
  // An app left behind isn't reported as a problem, because Line then carries the instructions.
  problem_ = appLeft_ ? QString() : QString::fromStdString(result.Message);
  // Once set, this keeps Allowed false, so neither Begin nor Confirm can start a second uninstall.
  launcherGone_ = result.LauncherGone;
  Refresh();
}

void UninstallViewModel::ChangedAll() {
  // The names must match the Q_PROPERTY names; the three commands are constant and left out.
  for (const char* name : {"Confirming", "ShowsBegin", "AlsoLogs", "AlsoSettings", "CanBegin", "CanConfirm", "IsBusy",
                           "Line", "Problem", "HasProblem"}) {
    Raise(name);
  }
}

void UninstallViewModel::Raise(const char* name) { PropertyAnnouncer::Announce(*this, name, Changed); }

}  // namespace velkorand::launcher
