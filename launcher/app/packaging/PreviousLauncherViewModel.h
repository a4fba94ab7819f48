#pragma once
// The previous-launcher card of the Settings page: offers to start the previous launcher build
// from the next start instead of this one, and to undo that in the same run. The offer's work
// (reading and recording in state.json, checking the kept bundle) runs on a worker, one run at a
// time; everything else lives on the UI thread. Without an offer (another system, or a launcher
// that isn't the installed one) the card only says so.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/app/hud/Command.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/base/UiInvoker.h"
#include "launcher/core/packaging/PreviousLauncher.h"

namespace velkorand::launcher {

class PreviousLauncherViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the window's composition")
  Q_PROPERTY(bool ShowsUndo READ ShowsUndo NOTIFY ShowsUndoChanged)
  Q_PROPERTY(bool ShowsUse READ ShowsUse NOTIFY ShowsUseChanged)
  Q_PROPERTY(bool CanUse READ CanUse NOTIFY CanUseChanged)
  Q_PROPERTY(bool CanUndo READ CanUndo NOTIFY CanUndoChanged)
  Q_PROPERTY(QString Line READ Line NOTIFY LineChanged)
  Q_PROPERTY(QString Problem READ Problem NOTIFY ProblemChanged)
  Q_PROPERTY(bool HasProblem READ HasProblem NOTIFY HasProblemChanged)
  Q_PROPERTY(velkorand::launcher::Command* Use READ Use CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Undo READ Undo CONSTANT)

 public:
  using Log = std::function<void(std::string_view line)>;
  // One of the offer's actions, run on the worker: none when done, else the text to show.
  using Action = std::function<std::optional<std::string>(core::packaging::PreviousLauncher&)>;

  // `log` (none: standard error, which the launcher log takes up) gets the line of a failed run.
  PreviousLauncherViewModel(std::shared_ptr<core::packaging::PreviousLauncher> offer, Log log,
                            std::shared_ptr<core::base::UiInvoker> invoker, QObject* parent = nullptr);

  // A status read. Without an offer it only announces the names again.
  core::base::Job Refresh();
  // Starts a run of `action` (none: a status read); ignored without an offer or while a run is
  // under way. The job ends when the run's outcome is shown.
  core::base::Job RunAsync(Action action);

  bool ShowsUndo() const;
  bool ShowsUse() const { return !ShowsUndo(); }
  bool CanUse() const;
  bool CanUndo() const;
  QString Line() const;
  QString Problem() const { return problem_; }
  bool HasProblem() const { return !problem_.isEmpty(); }
  Command* Use() const { return use_.get(); }
  Command* Undo() const { return undo_.get(); }
  bool IsBusy() const { return busy_; }

  void ChangedAll();

  // Mirrors every announced property name, in order.
  core::base::Signal<std::string> Changed;

 signals:
  void ShowsUndoChanged();
  void ShowsUseChanged();
  void CanUseChanged();
  void CanUndoChanged();
  void LineChanged();
  void ProblemChanged();
  void HasProblemChanged();

 private:
  struct Outcome {
    bool acted = false;
    std::optional<std::string> text;
    core::packaging::HandBackStatus status;
    std::optional<std::string> failure;
  };

  bool StateIs(core::packaging::HandBack state) const { return status_ && status_->State == state; }
  void Apply(const Outcome& outcome);
  void Raise(const char* name);

  std::shared_ptr<core::packaging::PreviousLauncher> offer_;
  Log log_;
  std::shared_ptr<core::base::UiInvoker> invoker_;
  std::optional<core::packaging::HandBackStatus> status_;
  QString problem_;
  bool problemIsReadError_ = false;
  bool busy_ = false;
  std::unique_ptr<Command> use_;
  std::unique_ptr<Command> undo_;
};

}  // namespace velkorand::launcher
