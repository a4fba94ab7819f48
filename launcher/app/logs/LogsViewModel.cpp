#include "launcher/app/logs/LogsViewModel.h"

#include <filesystem>
#include <utility>

#include "launcher/app/PropertyAnnouncer.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/logs/GameLogFolder.h"

namespace velkorand::launcher {

using core::logs::LogCatalog;
using core::logs::LogFile;
using core::logs::LogSource;

LogsViewModel::LogsViewModel(SourcesFunction sources, OpenFunction open, QObject* parent)
    : QObject(parent),
      sourcesFunction_(std::move(sources)),
      open_(std::move(open)),
      refresh_(new Command([this] { Reload(); }, this)) {}

std::unique_ptr<LogsViewModel> LogsViewModel::ForThisMachine(const core::files::LauncherPaths& paths, OpenFunction open,
                                                             QObject* parent) {
  const std::string launcherLogs = paths.Logs;
  const std::string gameLogs = core::logs::GameLogFolder::Current();
  return std::make_unique<LogsViewModel>(
      [launcherLogs, gameLogs] {
        return std::vector<LogSource>{LogCatalog::Read("Launcher", launcherLogs), LogCatalog::Read("Game", gameLogs)};
      },
      std::move(open), parent);
}

std::string LogsViewModel::SelectedTitle() const {
  if (selected_.isNull()) return "LOG";
  const std::string title = selected_->SourceTitle() + " \u00b7 " + selected_->Name();
  return QString::fromStdString(title).toUpper().toStdString();
}

void LogsViewModel::Announce(const char* name) { PropertyAnnouncer::Announce(*this, name, PropertyChanged); }

void LogsViewModel::Reload() {
  std::optional<std::string> notedPath;
  if (!selected_.isNull()) notedPath = selected_->File().Path;

  std::vector<LogSourceItem*> items;
  std::vector<LogFileItem*> candidates;
  for (const LogSource& source : sourcesFunction_()) {
    std::vector<LogFileItem*> files;
    for (const LogFile& file : source.Files) {
      files.push_back(new LogFileItem(source.Title, file, [this](LogFileItem* item) { Choose(item); }));
      candidates.push_back(files.back());
    }
    std::error_code error;
    const core::files::FolderState state = core::files::FolderAction::State(
        source.Folder, [&error](const std::string& folder) { return std::filesystem::is_directory(folder, error); });
    items.push_back(new LogSourceItem(source.Title, source.Folder, std::move(files), state,
                                      [this](const std::string& folder) { OpenFolder(folder); }, this));
  }
  // The items of the last reload go once nothing can reach them any more.
  for (LogSourceItem* old : sources_) old->deleteLater();
  sources_ = std::move(items);
  shownSources_ = QList<LogSourceItem*>(sources_.begin(), sources_.end());

  LogFileItem* chosen = nullptr;
  if (notedPath) {
    for (LogFileItem* candidate : candidates) {
      if (candidate->File().Path == *notedPath) {
        chosen = candidate;
        break;
      }
    }
  }
  if (chosen == nullptr && !sources_.empty() && !sources_.front()->Files().empty()) {
    chosen = sources_.front()->Files().front();
  }
  if (chosen == nullptr) {
    for (LogFileItem* candidate : candidates) {
      if (chosen == nullptr || candidate->File().ModifiedUtc > chosen->File().ModifiedUtc) chosen = candidate;
    }
  }
  Announce("Sources");
  Choose(chosen);
}

void LogsViewModel::Choose(LogFileItem* item) {
  if (!selected_.isNull() && selected_.data() != item && selected_->IsSelected()) selected_->SetIsSelected(false);
  selected_ = item;
  if (item != nullptr) {
    item->SetIsSelected(true);
    tail_ = core::logs::LogTail::Read(item->File().Path, TailBytes, TailLines);
  } else {
    tail_ = core::logs::LogTailText{};
  }
  for (const char* name : {"Selected", "NothingSelected", "SelectedTitle", "Text", "HasText", "IsEmptyFile", "IsCut",
                           "Problem", "HasProblem"}) {
    Announce(name);
  }
}

void LogsViewModel::OpenFolder(const std::string& folder) {
  openError_ = open_(folder);
  Announce("OpenError");
  Announce("HasOpenError");
}

}  // namespace velkorand::launcher
