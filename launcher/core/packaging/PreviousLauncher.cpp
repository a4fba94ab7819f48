/*
 * Lets the user go back to the previous launcher build, and take that back within the same run.
 * Status works out what can be offered from the lock, the layout and the state file; Use acts only
 * on Offered, and Undo only after a successful Use. Both write the state file first and change the
 * layout's mark and taken_ only when that worked. Line turns any status into user text. taken_
 * lives in memory alone, so a new process starts without an undo.
 */
#include "launcher/core/packaging/PreviousLauncher.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "launcher/core/base/IoError.h"
#include "launcher/core/packaging/MacBundleSwap.h"
#include "launcher/core/packaging/MacHandBackLayout.h"

namespace velkorand::launcher::core::packaging {

namespace {

constexpr const char* NotWritten = "The launcher's state file couldn't be written.";

bool IsBad(const LauncherStateReading& reading, std::int32_t build) {
  return std::find(reading.BadBuilds.begin(), reading.BadBuilds.end(), build) != reading.BadBuilds.end();
}

// Gives empty text for no build. The states that Status reports as Offered, Bad, BelowMinimum or
// Missing come with a previous build, so their lines get a number.
std::string Number(std::optional<std::int32_t> build) { return build ? std::to_string(*build) : ""; }

}  // namespace

PreviousLauncher::PreviousLauncher(std::shared_ptr<IHandBackLayout> layout,
                                   std::shared_ptr<const LauncherStateFile> state, LauncherStateFile::Log log,
                                   HoldsLock holdsLock, std::int32_t runningBuild)
    : layout_(std::move(layout)),
      state_(std::move(state)),
      log_(std::move(log)),
      holdsLock_(std::move(holdsLock)),
      running_(runningBuild) {}

std::unique_ptr<PreviousLauncher> PreviousLauncher::For(int os, std::optional<std::int32_t> runningBuild,
                                                        const std::string& homeFolder,
                                                        const std::string& applicationsFolder,
                                                        std::shared_ptr<IMacSwapHost> host,
                                                        LauncherStateFile::Log log, HoldsLock holdsLock) {
  if (os != 1 || !runningBuild) return nullptr;
  const std::optional<std::string> stateFolder = LauncherStateFile::DirectoryFor(1, homeFolder, "", {});
  if (!stateFolder) return nullptr;
  // log is copied here because it is moved into the new object below.
  auto swap = std::make_shared<const MacBundleSwap>(applicationsFolder, *stateFolder, *runningBuild, std::move(host), log);
  auto state = std::make_shared<const LauncherStateFile>(*stateFolder);
  return std::make_unique<PreviousLauncher>(std::make_shared<MacHandBackLayout>(std::move(swap)), std::move(state),
                                            std::move(log), std::move(holdsLock), *runningBuild);
}

void PreviousLauncher::Log(const std::string& line) const {
  if (log_) log_(line);
}

// Predicts which build runs if the choice falls on build: one the layout reports as staged above
// it, else build itself. extra names a build to treat as bad although the state file doesn't list
// it yet.
std::int32_t PreviousLauncher::StartsAfter(std::int32_t build, const LauncherStateReading& reading,
                                           std::optional<std::int32_t> extra) const {
  // With an unusable state file no staged build is considered.
  if (!reading.Writable()) return build;
  std::set<std::int64_t> excluded(reading.BadBuilds.begin(), reading.BadBuilds.end());
  if (extra) excluded.insert(*extra);
  return layout_->StagedAbove(build, reading, excluded).value_or(build);
}

HandBackStatus PreviousLauncher::Status() const {
  const std::optional<std::int32_t> previous = layout_->Previous();
  // Asked before anything else but the previous build, since without the lock neither the offer
  // nor its undo may be acted on.
  if (!holdsLock_()) return NoLockStatus(previous);
  if (taken_) {
    const LauncherStateReading reading = state_->Read();
    const std::optional<std::int32_t> current = layout_->Current();
    // After Use, the state file already lists the running build as bad. UndoStarts can still name
    // it, because StartsAfter falls back to the build it was given without checking that one
    // against the bad list.
    return {HandBack::UndoOffered, previous, current ? StartsAfter(*current, reading, std::nullopt) : previous,
            StartsAfter(running_, reading, std::nullopt)};
  }
  // An empty Current() also differs from running_, so an unreadable or absent installed build
  // gives NotCurrent too.
  if (layout_->Current() != running_) return {HandBack::NotCurrent, previous, std::nullopt, std::nullopt};
  // The previous build is left out of this status even when it equals the running one, as it is no
  // build to go back to.
  if (!previous || *previous == running_) return {HandBack::NoPrevious, std::nullopt, std::nullopt, std::nullopt};
  const LauncherStateReading reading = state_->Read();
  if (!reading.Writable()) return {HandBack::StateUnreadable, previous, std::nullopt, std::nullopt};
  if (IsBad(reading, *previous)) return {HandBack::Bad, previous, std::nullopt, std::nullopt};
  // The minimum itself is allowed: with a minimum of 8, build 8 passes and build 7 is refused.
  if (reading.MinLauncherBuild && *previous < *reading.MinLauncherBuild) {
    return {HandBack::BelowMinimum, previous, std::nullopt, std::nullopt};
  }
  if (!layout_->Present(*previous, reading)) return {HandBack::Missing, previous, std::nullopt, std::nullopt};
  // The running build is passed as extra because Use would record it bad. With 12 running and 10
  // previous, Starts is 10, unless the layout reports a staged build above 10 other than 12, say
  // 13; then it is 13.
  return {HandBack::Offered, previous, StartsAfter(*previous, reading, running_), std::nullopt};
}

// The status for a lost lock. Before Use it reads nothing more; after Use it still tries to tell
// which build starts next.
HandBackStatus PreviousLauncher::NoLockStatus(std::optional<std::int32_t> previous) const {
  if (!taken_) return {HandBack::NoLock, previous, std::nullopt, std::nullopt};
  HandBackStatus status{HandBack::UndoNoLock, previous, std::nullopt, std::nullopt};
  try {
    const std::optional<std::int32_t> current = layout_->Current();
    status.Starts = current ? StartsAfter(*current, state_->Read(), std::nullopt) : previous;
  } catch (const base::IoError&) {
    // An I/O error only costs the build number here, and Line then picks the text without one.
    status.Starts = std::nullopt;
  }
  return status;
}

std::optional<std::string> PreviousLauncher::Use() {
  const HandBackStatus status = Status();
  if (status.State != HandBack::Offered) return Line(status);
  // The lock is asked again right before the write, since it may have been lost while Status was
  // reading.
  if (!holdsLock_()) return Line({HandBack::NoLock, status.Previous, std::nullopt, std::nullopt});
  // Recording comes first: if it fails, the mark and taken_ stay as they were and the offer can be
  // tried again.
  if (!state_->RecordBad(running_, log_)) return std::string(NotWritten);
  layout_->SetTaken(true);
  taken_ = true;
  Log(fmt::format("[LAUNCHER] launcher build {} recorded bad; launcher build {} starts from the next start", running_,
                  Number(status.Previous)));
  return std::nullopt;
}

std::optional<std::string> PreviousLauncher::Undo() {
  if (!holdsLock_()) return Line(NoLockStatus(layout_->Previous()));
  // Also the answer to a second Undo, because the first one resets taken_.
  if (!taken_) return std::string("There is nothing to undo.");
  // The running build's files are checked before its bad record is cleared, so a build whose files
  // changed isn't made the choice again.
  if (!layout_->CanUseRunning(running_)) {
    return fmt::format("Launcher build {}'s files have changed, so it can't be switched back to.", running_);
  }
  // Asked a second time, as the file check above may take a while and the write below needs the
  // lock.
  if (!holdsLock_()) return Line(NoLockStatus(layout_->Previous()));
  // Mirrors Use: on failure the offer stays taken, and Undo can be called again.
  if (!state_->ClearBad(running_, log_)) return std::string(NotWritten);
  layout_->SetTaken(false);
  taken_ = false;
  Log(fmt::format("[LAUNCHER] undone: launcher build {} is no longer recorded bad and starts from the next start",
                  running_));
  return std::nullopt;
}

std::string PreviousLauncher::Line(const HandBackStatus& status) {
  switch (status.State) {
    case HandBack::Offered:
      return fmt::format("For a launcher that misbehaves: launcher build {} starts instead, from the next start.",
                         Number(status.Starts));
    case HandBack::UndoOffered:
      // Happens when the layout knows neither a current nor a previous build.
      if (!status.Starts) return "Undo is offered, but which launcher build starts next can't be read.";
      // If a staged build 13 would start with or without the undo, both fields hold 13 and the
      // text says that undoing changes nothing.
      return fmt::format("Launcher build {} starts from the next start. ", *status.Starts) +
             (status.UndoStarts == status.Starts ? "Undo doesn't change that." : "Undo keeps this one.");
    case HandBack::NotInstalled:
      return "Only a launcher installed from the download page can go back to an earlier build.";
    case HandBack::NotCurrent: return "The installed launcher changed since this one started. Restart it first.";
    case HandBack::NoPrevious: return "There is no earlier launcher build to go back to.";
    case HandBack::StateUnreadable:
      return "The launcher's state file can't be read, so it can't go back to an earlier build.";
    case HandBack::Bad: return fmt::format("Launcher build {} is recorded as broken.", Number(status.Previous));
    case HandBack::BelowMinimum:
      return fmt::format("Launcher build {} is older than the game now needs.", Number(status.Previous));
    case HandBack::NoLock:
      return "This launcher no longer holds its lock, so it can't change which launcher build starts. Restart it "
             "first.";
    case HandBack::UndoNoLock:
      if (!status.Starts) {
        return "This launcher no longer holds its lock, so it can't undo going back to an earlier build.";
      }
      return fmt::format(
          "Launcher build {} starts from the next start. This launcher no longer holds its lock, so it can't undo "
          "that.",
          *status.Starts);
    // Shares the return below the switch, which also covers a value outside the enumeration.
    case HandBack::Missing: break;
  }
  return fmt::format("Launcher build {}'s files are gone or damaged.", Number(status.Previous));
}

}  // namespace velkorand::launcher::core::packaging
