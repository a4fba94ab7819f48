#pragma once
// The uninstall card of the Settings page: says whether this launcher can uninstall itself now,
// asks for the confirmation with its two choices, halts the install panel, runs the uninstall on
// a worker and then ends the application or shows what stopped it. Lives on the UI thread; only
// the uninstall itself runs on a worker, and at most one runs at a time.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "launcher/app/hud/Command.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/base/UiInvoker.h"
#include "launcher/core/packaging/LauncherUninstall.h"

namespace velkorand::launcher {

class UninstallViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the window's composition")
  Q_PROPERTY(QString Line READ Line NOTIFY LineChanged)
  Q_PROPERTY(bool ShowsBegin READ ShowsBegin NOTIFY ShowsBeginChanged)
  Q_PROPERTY(bool Confirming READ Confirming NOTIFY ConfirmingChanged)
  Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY IsBusyChanged)
  Q_PROPERTY(bool AlsoLogs READ AlsoLogs WRITE SetAlsoLogs NOTIFY AlsoLogsChanged)
  Q_PROPERTY(bool AlsoSettings READ AlsoSettings WRITE SetAlsoSettings NOTIFY AlsoSettingsChanged)
  Q_PROPERTY(QString Problem READ Problem NOTIFY ProblemChanged)
  Q_PROPERTY(bool HasProblem READ HasProblem NOTIFY HasProblemChanged)
  Q_PROPERTY(bool CanBegin READ CanBegin NOTIFY CanBeginChanged)
  Q_PROPERTY(bool CanConfirm READ CanConfirm NOTIFY CanConfirmChanged)
  Q_PROPERTY(velkorand::launcher::Command* Begin READ Begin CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Cancel READ Cancel CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Confirm READ Confirm CONSTANT)

 public:
  // Blocking; runs on a worker.
  using Run = std::function<core::packaging::UninstallResult(const core::packaging::UninstallChoice&)>;
  using Flag = std::function<bool()>;
  // Called on the UI thread; the job ends when the install panel is halted.
  using Halt = std::function<core::base::Job()>;
  using Action = std::function<void()>;
  using Log = std::function<void(std::string_view line)>;

  static constexpr std::string_view CloseTheGame =
      "Close the game first: the launcher can't be uninstalled while a game it started is running.";

  // `log` (none: standard error, which the launcher log takes up) gets the line of an outcome
  // other than Done.
  UninstallViewModel(Run run, Flag gameRunning, Flag holdsLock, Halt haltInstalls, Action shutDown,
                     std::shared_ptr<core::base::UiInvoker> invoker, Log log = {}, QObject* parent = nullptr);

  // Whether the arguments ask to open the confirmation at start: one of them is exactly
  // "--uninstall".
  static bool AskedAtStart(const QStringList& arguments);
  // Runs Begin when asked at start; answers whether it was asked.
  bool BeginIfAsked(const QStringList& arguments);

  // Asks the two functions again and announces every bound name.
  void Refresh();
  // The confirmed uninstall; the job ends when its outcome is shown (or at once when it
  // doesn't start).
  core::base::Job ConfirmAsync();

  QString Line() const;
  bool ShowsBegin() const { return !confirming_; }
  bool Confirming() const { return confirming_; }
  bool IsBusy() const { return busy_; }
  bool AlsoLogs() const { return alsoLogs_; }
  void SetAlsoLogs(bool value);
  bool AlsoSettings() const { return alsoSettings_; }
  void SetAlsoSettings(bool value);
  QString Problem() const { return problem_; }
  bool HasProblem() const { return !problem_.isEmpty(); }
  bool Allowed() const { return !gameRuns_ && holdsLockNow_ && !busy_ && !launcherGone_; }
  bool CanBegin() const { return Allowed() && !confirming_; }
  bool CanConfirm() const { return Allowed() && confirming_; }
  Command* Begin() const { return begin_.get(); }
  Command* Cancel() const { return cancel_.get(); }
  Command* Confirm() const { return confirm_.get(); }

  void ChangedAll();

  // Mirrors every announced property name, in order.
  core::base::Signal<std::string> Changed;

 signals:
  void LineChanged();
  void ShowsBeginChanged();
  void ConfirmingChanged();
  void IsBusyChanged();
  void AlsoLogsChanged();
  void AlsoSettingsChanged();
  void ProblemChanged();
  void HasProblemChanged();
  void CanBeginChanged();
  void CanConfirmChanged();

 private:
  void OnBegin();
  void OnCancel();
  void Ended(const core::packaging::UninstallResult& result);
  void Raise(const char* name);

  Run run_;
  Flag gameRunning_;
  Flag holdsLock_;
  Halt haltInstalls_;
  Action shutDown_;
  std::shared_ptr<core::base::UiInvoker> invoker_;
  Log log_;

  bool gameRuns_ = false;
  bool holdsLockNow_ = false;
  bool confirming_ = false;
  bool busy_ = false;
  bool alsoLogs_ = false;
  bool alsoSettings_ = false;
  bool launcherGone_ = false;
  bool appLeft_ = false;
  QString problem_;

  std::unique_ptr<Command> begin_;
  std::unique_ptr<Command> cancel_;
  std::unique_ptr<Command> confirm_;
};

}  // namespace velkorand::launcher
