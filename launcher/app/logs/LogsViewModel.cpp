/*
 * Lists log files and reads the chosen one's tail on workers, then applies the results on the UI
 * thread. Reload starts a listing, Listed builds new items from it and picks a file, Choose reads
 * that file's tail, and Show publishes it. Listings and tail reads each have a counter, and a
 * result is applied only if its number is still the newest. Until a new tail arrives, selected_
 * and tail_ keep describing the file on show, while reading_ holds the pick under way.
 */
#include "launcher/app/logs/LogsViewModel.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "launcher/app/PropertyAnnouncer.h"
#include "launcher/app/QtUiInvoker.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/base/WorkGroup.h"
#include "launcher/core/logs/GameLogFolder.h"

namespace velkorand::launcher {

using core::logs::LogCatalog;
using core::logs::LogFile;
using core::logs::LogSource;
using core::logs::LogTailText;

// Pairs a source with its folder's state, so that both are worked out on the worker and cross to
// the UI thread together.
struct LogsViewModel::Listing {
  LogSource Source;
  core::files::FolderState State;
};

LogsViewModel::LogsViewModel(SourcesFunction sources, OpenFunction open, QObject* parent)
    : QObject(parent),
      sourcesFunction_(std::move(sources)),
      open_(std::move(open)),
      refresh_(new Command([this] { Reload(); }, this)),
      invoker_(std::make_shared<QtUiInvoker>(this)) {}

std::unique_ptr<LogsViewModel> LogsViewModel::ForThisMachine(const core::files::LauncherPaths& paths, OpenFunction open,
                                                             QObject* parent) {
  // Copied out of `paths`, because the function below runs later on a worker and may not refer to
  // the caller's object.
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
  // If readings 1 and 2 overlap and 1 ends last, Listed sees that 1 isn't 2 and drops it.
  const std::uint64_t reading = ++listings_;
  listing_ = true;
  // `this` only travels through the worker to the posted step, which runs only while this model
  // (the invoker's context) is alive.
  (void)core::base::WorkGroup::Current().Start(
      "reading the logs", [sources = sourcesFunction_, invoker = invoker_, reading, self = this](std::stop_token) {
        std::vector<Listing> listed;
        try {
          for (LogSource& source : sources()) {
            std::error_code error;
            // With an error_code, is_directory answers false for a folder it can't check instead
            // of throwing, which would lose the whole listing to the catch below.
            const core::files::FolderState state = core::files::FolderAction::State(
                source.Folder,
                [&error](const std::string& folder) { return std::filesystem::is_directory(folder, error); });
            // The source is moved only now, after its folder has been checked.
            listed.push_back(Listing{std::move(source), state});
          }
        } catch (...) {
          core::base::ReportFault("reading the logs", std::current_exception());
          // A failed listing leaves the old items in place. Only the newest one may clear the
          // flag, since a newer listing may still be running.
          invoker->Post([self, reading] {
            if (reading == self->listings_) self->listing_ = false;
          });
          return;
        }
        invoker->Post([self, reading, listed = std::move(listed)]() mutable { self->Listed(reading, std::move(listed)); });
      });
}

void LogsViewModel::Listed(std::uint64_t reading, std::vector<Listing> listed) {
  if (reading != listings_) return;
  listing_ = false;
  // The file shown now, not the one shown when the listing started: a pick made meanwhile stays.
  std::optional<std::string> notedPath;
  // A pick whose tail is still loading goes before the file on show, because selected_ changes
  // only once that tail arrives.
  if (!reading_.isNull()) {
    notedPath = reading_->File().Path;
  } else if (!selected_.isNull()) {
    notedPath = selected_->File().Path;
  }

  std::vector<LogSourceItem*> items;
  std::vector<LogFileItem*> candidates;
  for (const Listing& listing : listed) {
    const LogSource& source = listing.Source;
    std::vector<LogFileItem*> files;
    for (const LogFile& file : source.Files) {
      files.push_back(new LogFileItem(source.Title, file, [this](LogFileItem* item) { Choose(item); }));
      candidates.push_back(files.back());
    }
    items.push_back(new LogSourceItem(source.Title, source.Folder, std::move(files), listing.State,
                                      [this](const std::string& folder) { OpenFolder(folder); }, this));
  }
  // The items of the last reload go once nothing can reach them any more.
  for (LogSourceItem* old : sources_) old->deleteLater();
  sources_ = std::move(items);
  shownSources_ = QList<LogSourceItem*>(sources_.begin(), sources_.end());

  LogFileItem* chosen = nullptr;
  if (notedPath) {
    for (LogFileItem* candidate : candidates) {
      // Compared by path, because a reload makes new item objects even for unchanged files.
      if (candidate->File().Path == *notedPath) {
        chosen = candidate;
        break;
      }
    }
  }
  // With no earlier file to return to, the first source's first file is taken.
  if (chosen == nullptr && !sources_.empty() && !sources_.front()->Files().empty()) {
    chosen = sources_.front()->Files().front();
  }
  if (chosen == nullptr) {
    for (LogFileItem* candidate : candidates) {
      // Reached when the first source has no files: the latest write time among the others wins,
      // and on a tie the one listed first stays.
      if (chosen == nullptr || candidate->File().ModifiedUtc > chosen->File().ModifiedUtc) chosen = candidate;
    }
  }
  // Announced before Choose, so the view has the new items before one of them is marked as
  // selected.
  Announce("Sources");
  Choose(chosen);
}

void LogsViewModel::Choose(LogFileItem* item) {
  // Counted up for a null item too, so a tail read still running can't bring a file back after the
  // page was cleared.
  const std::uint64_t reading = ++tails_;
  reading_ = item;
  if (item == nullptr) {
    tailing_ = false;
    Show(nullptr, LogTailText{});
    return;
  }
  tailing_ = true;
  (void)core::base::WorkGroup::Current().Start(
      "reading a log", [path = item->File().Path, invoker = invoker_, reading, self = this](std::stop_token) {
        LogTailText tail;
        try {
          tail = core::logs::LogTail::Read(path, TailBytes, TailLines);
        } catch (...) {
          core::base::ReportFault("reading a log", std::current_exception());
          invoker->Post([self, reading] {
            if (reading == self->tails_) self->tailing_ = false;
          });
          return;
        }
        invoker->Post([self, reading, tail = std::move(tail)]() mutable {
          if (reading != self->tails_) return;
          self->tailing_ = false;
          // A reload that dropped the item meanwhile chose again, which started a newer read.
          LogFileItem* item = self->reading_.data();
          // Cleared before showing, so a later reload goes by selected_ again.
          self->reading_.clear();
          if (item != nullptr) self->Show(item, std::move(tail));
        });
      });
}

void LogsViewModel::Show(LogFileItem* item, LogTailText tail) {
  // After a reload the old item may be deleted and the pointer null. Choosing the same item again
  // skips this, so its flag doesn't flicker off and on.
  if (!selected_.isNull() && selected_.data() != item && selected_->IsSelected()) selected_->SetIsSelected(false);
  selected_ = item;
  if (item != nullptr) item->SetIsSelected(true);
  tail_ = std::move(tail);
  // These all derive from selected_ and tail_, so they're announced together after both are set; a
  // listener then never sees a new title with an old text.
  for (const char* name : {"Selected", "NothingSelected", "SelectedTitle", "Text", "HasText", "IsEmptyFile", "IsCut",
                           "Problem", "HasProblem"}) {
    Announce(name);
  }
}

void LogsViewModel::OpenFolder(const std::string& folder) {
  // Each attempt replaces the last message, so a successful one, which answers "", clears an
  // earlier error.
  openError_ = open_(folder);
  Announce("OpenError");
  Announce("HasOpenError");
}

}  // namespace velkorand::launcher
