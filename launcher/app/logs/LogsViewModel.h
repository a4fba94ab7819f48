#pragma once
// The logs page: the log files of the launcher's and the game's log folders, the tail of one
// chosen file (at most its last 256 KiB and 1000 lines, redacted), and the opening of a folder
// in the file manager. Reads happen only when the page is shown, on Refresh and when the user
// picks a file. The listings, the folder checks and the tail read (with its redaction) run on a
// worker of the current work group, and what they found is applied on the UI thread, so a slow
// disk or a folder on a stalled network mount never holds the window up. A reading that a newer
// one of the same kind supersedes is dropped when it ends: the newest listing and the newest
// chosen file win, whatever order the workers end in. The listings and the tail are bounded, and
// only regular files are read, without blocking, so a pipe named like a log can't hold a worker up.
//
// UI thread only; the workers get copies of paths and functions, never this model. The source and
// file items are owned here and released with deleteLater() when a reload replaces them. Until the
// first reading is applied the page shows nothing chosen.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/app/hud/Command.h"
#include "launcher/app/logs/LogFileItem.h"
#include "launcher/app/logs/LogSourceItem.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/base/UiInvoker.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/logs/LogCatalog.h"
#include "launcher/core/logs/LogTail.h"

namespace velkorand::launcher {

class LogsViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The logs page is made by the window's composition")
  Q_PROPERTY(QQmlListProperty<velkorand::launcher::LogSourceItem> Sources READ QSources NOTIFY SourcesChanged)
  Q_PROPERTY(velkorand::launcher::LogFileItem* Selected READ Selected NOTIFY SelectedChanged)
  Q_PROPERTY(bool NothingSelected READ NothingSelected NOTIFY NothingSelectedChanged)
  Q_PROPERTY(QString SelectedTitle READ QSelectedTitle NOTIFY SelectedTitleChanged)
  Q_PROPERTY(QString Text READ QText NOTIFY TextChanged)
  Q_PROPERTY(bool HasText READ HasText NOTIFY HasTextChanged)
  Q_PROPERTY(bool IsEmptyFile READ IsEmptyFile NOTIFY IsEmptyFileChanged)
  Q_PROPERTY(bool IsCut READ IsCut NOTIFY IsCutChanged)
  Q_PROPERTY(QString Problem READ QProblem NOTIFY ProblemChanged)
  Q_PROPERTY(bool HasProblem READ HasProblem NOTIFY HasProblemChanged)
  Q_PROPERTY(QString OpenError READ QOpenError NOTIFY OpenErrorChanged)
  Q_PROPERTY(bool HasOpenError READ HasOpenError NOTIFY HasOpenErrorChanged)
  Q_PROPERTY(velkorand::launcher::Command* Refresh READ Refresh CONSTANT)

 public:
  static constexpr std::int64_t TailBytes = 262144;
  static constexpr std::size_t TailLines = 1000;

  // Called on a worker: it must hold only copies, never a reference to a UI object.
  using SourcesFunction = std::function<std::vector<core::logs::LogSource>()>;
  // Opens a folder in the file manager; answers "" or the sentence of why it couldn't.
  using OpenFunction = std::function<std::string(const std::string& folder)>;

  LogsViewModel(SourcesFunction sources, OpenFunction open, QObject* parent = nullptr);

  // The launcher's logs folder of `paths` and this machine's game log folder, resolved once.
  static std::unique_ptr<LogsViewModel> ForThisMachine(const core::files::LauncherPaths& paths, OpenFunction open,
                                                       QObject* parent = nullptr);

  const std::vector<LogSourceItem*>& Sources() const { return sources_; }
  LogFileItem* Selected() const { return selected_.data(); }
  bool NothingSelected() const { return selected_.isNull(); }
  std::string SelectedTitle() const;
  const std::string& Text() const { return tail_.Text; }
  bool HasText() const { return tail_.Length > 0 && tail_.Problem.empty(); }
  bool IsEmptyFile() const { return !selected_.isNull() && tail_.Length == 0 && tail_.Problem.empty(); }
  bool IsCut() const { return tail_.Cut; }
  const std::string& Problem() const { return tail_.Problem; }
  bool HasProblem() const { return !tail_.Problem.empty(); }
  const std::string& OpenError() const { return openError_; }
  bool HasOpenError() const { return !openError_.empty(); }
  Command* Refresh() const { return refresh_; }

  // Starts re-listing the sources; once applied, the file chosen before is shown again when it
  // is still there.
  void Reload();
  // Starts reading `item`'s tail (again when it is the one shown); once read, shows it. Nothing
  // shows nothing at once.
  void Choose(LogFileItem* item);
  // Whether a listing or a tail read started here has not been applied or dropped yet.
  bool Reading() const { return listing_ || tailing_; }
  void OpenFolder(const std::string& folder);

  core::base::Signal<std::string> PropertyChanged;

 signals:
  void SourcesChanged();
  void SelectedChanged();
  void NothingSelectedChanged();
  void SelectedTitleChanged();
  void TextChanged();
  void HasTextChanged();
  void IsEmptyFileChanged();
  void IsCutChanged();
  void ProblemChanged();
  void HasProblemChanged();
  void OpenErrorChanged();
  void HasOpenErrorChanged();

 private:
  struct Listing;
  void Announce(const char* name);
  void Listed(std::uint64_t reading, std::vector<Listing> listed);
  void Show(LogFileItem* item, core::logs::LogTailText tail);
  QQmlListProperty<LogSourceItem> QSources() { return QQmlListProperty<LogSourceItem>(this, &shownSources_); }
  QString QSelectedTitle() const { return QString::fromStdString(SelectedTitle()); }
  QString QText() const { return QString::fromStdString(tail_.Text); }
  QString QProblem() const { return QString::fromStdString(tail_.Problem); }
  QString QOpenError() const { return QString::fromStdString(openError_); }

  SourcesFunction sourcesFunction_;
  OpenFunction open_;
  std::vector<LogSourceItem*> sources_;
  // The same items, as the view lists them.
  QList<LogSourceItem*> shownSources_;
  QPointer<LogFileItem> selected_;
  core::logs::LogTailText tail_;
  std::string openError_;
  Command* refresh_;
  // Posts into this model's own event loop; what is posted after the model is gone is dropped.
  std::shared_ptr<core::base::UiInvoker> invoker_;
  // The newest reading of each kind; an ending reading with another number is stale.
  std::uint64_t listings_ = 0;
  std::uint64_t tails_ = 0;
  bool listing_ = false;
  bool tailing_ = false;
  // The file whose tail the newest tail read is reading.
  QPointer<LogFileItem> reading_;
};

}  // namespace velkorand::launcher
