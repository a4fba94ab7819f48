/*
 * Replaces the installed app bundle with a newer staged build and puts the previous bundle back
 * when the new one fails. A bundle is copied to Copying(), renamed to Hidden() once whole, and
 * exchanged with Installed(), after which Hidden() holds the bundle that was swapped out. The
 * state file links one run to the next: a trial is recorded before the exchange and a bad build
 * before a rollback, so a later start can tell how far an interrupted run got. AtStart decides and
 * changes the bundles, and AfterStart then starts the result, with the launcher lock released
 * first.
 */
#include "launcher/core/packaging/MacBundleSwap.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "launcher/core/base/BuildConfig.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/RegularFile.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/instance/InstanceLock.h"
#include "launcher/core/packaging/FileWalk.h"
#include "launcher/core/packaging/MacBundleCopy.h"
#include "launcher/core/platform/InfoPlist.h"
#include "launcher/core/updates/GameRoot.h"

namespace velkorand::launcher::core::packaging {

namespace {

std::string Join(const std::string& base, std::initializer_list<std::string_view> parts) {
  return files::LauncherPaths::Join('/', base, parts);
}

// A build that couldn't be read (none) doesn't count as bad, so callers that need a known build
// must check for that themselves.
bool IsBad(const LauncherStateReading& reading, std::optional<std::int32_t> build) {
  return build && std::find(reading.BadBuilds.begin(), reading.BadBuilds.end(), *build) != reading.BadBuilds.end();
}

// stat follows links, so a link to a regular file passes too; a missing path or a failing stat
// gives false.
bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Deletes a tree or a file without following links, ignoring failures; the callers look whether it is gone.
void TryDelete(const std::string& path) { updates::GameRoot::TryDelete(path); }

}  // namespace

// state_ and staging_ are built from the member stateFolder_, as the parameter has been moved from
// by then. This relies on stateFolder_ being declared before both of them in the class.
MacBundleSwap::MacBundleSwap(std::string applicationsFolder, std::string stateFolder, std::int32_t runningBuild,
                             std::shared_ptr<IMacSwapHost> host, LauncherStateFile::Log log,
                             const files::Durable& durable)
    : applications_(std::move(applicationsFolder)),
      stateFolder_(std::move(stateFolder)),
      running_(runningBuild),
      host_(std::move(host)),
      log_(std::move(log)),
      state_(stateFolder_, durable),
      staging_(durable, stateFolder_, true) {}

std::string MacBundleSwap::Installed() const { return Join(applications_, {BundleName}); }
// Holds a copy that may be partial, so CleanUp and CopyIn delete it without looking inside.
std::string MacBundleSwap::Copying() const { return Join(applications_, {".Velkorand Launcher.app.copy"}); }
// Holds a whole bundle: the incoming one before the exchange, the swapped-out one after it. It
// sits beside Installed() in the same folder, so the exchange stays within one directory.
std::string MacBundleSwap::Hidden() const { return Join(applications_, {".Velkorand Launcher.app.swap"}); }
std::string MacBundleSwap::Previous() const { return Join(stateFolder_, {"previous", BundleName}); }
std::string MacBundleSwap::StagedBundle(std::int32_t build) const { return Join(staging_.BuildDir(build), {BundleName}); }
std::string MacBundleSwap::ProgramIn(const std::string& bundle) {
  return Join(bundle, {"Contents", "MacOS", "velkorand-launcher"});
}

void MacBundleSwap::Log(const std::string& line) const {
  if (log_) log_(line);
}

// Gives none when Info.plist can't be read, has no bundle version, or has one that ParseBuild
// doesn't accept. Callers compare the result straight with a build number, and none equals no
// number.
std::optional<std::int32_t> MacBundleSwap::BuildOf(const std::string& bundle) {
  std::string text;
  try {
    // Read without blocking and only as a regular file.
    text = base::RegularFile::Read(Join(bundle, {"Contents", "Info.plist"}));
  } catch (const base::IoError&) {
    return std::nullopt;
  }
  const std::optional<std::string> version = platform::InfoPlist::StringValue(text, platform::InfoPlist::BundleVersionKey);
  if (!version) return std::nullopt;
  return LauncherLayout::ParseBuild(*version);
}

std::string MacBundleSwap::CantWriteMessage(std::int32_t build) {
  return fmt::format(
      "This launcher can't replace itself in your Applications folder, so launcher build {} isn't used: download "
      "the launcher again from {}",
      build, base::LauncherDownloadPage);
}

bool MacBundleSwap::IsRefusal(const std::exception& error) {
  const auto* io = dynamic_cast<const base::IoError*>(&error);
  return io != nullptr && (io->Code() == EPERM || io->Code() == EACCES);
}

// With build 42 running, an installed 43 gives 43, while an installed 42 gives none.
std::optional<std::int32_t> MacBundleSwap::InstalledOtherBuild() {
  const std::optional<std::int32_t> installed = BuildOf(Installed());
  if (installed) return *installed != running_ ? installed : std::nullopt;
  // Taking an unreadable Info.plist for another build would start this same program again and
  // again; it counts as this build instead.
  Log(fmt::format("[LAUNCHER] {} names no launcher build, so it is taken to be launcher build {}",
                  Join(Installed(), {"Contents", "Info.plist"}), running_));
  return std::nullopt;
}

// Runs before AtStart, since it may clear the bad records that AtStart acts on. It compares the
// build recorded as installed with the running one and works out how the change came about: by a
// swap, by a rollback or by a reinstall. Only a reinstall clears the bad records.
void MacBundleSwap::ClearBadOnReinstall() {
  const LauncherStateReading reading = state_.Read();
  if (!reading.Writable()) return;
  if (reading.InstalledBuild == running_) return;
  // The running build came in through a swap: with 41 recorded and 42 running, a swapped trial of
  // 42 explains the change, so the bad records stay.
  const bool swappedTrial = reading.Trial && reading.Trial->Swapped && reading.Trial->Build == running_;
  // The running build came back through a rollback: 42 is recorded and bad, and 41 is running.
  // SwapBack copies the previous bundle and leaves it in place, so Previous() still names 41 here.
  // Without this case the rollback would pass for a reinstall and clear the bad mark of 42.
  const bool handBack = IsBad(reading, reading.InstalledBuild) && BuildOf(Previous()) == running_;
  // With no installed build recorded there is nothing to compare, so a first run isn't a
  // reinstall.
  const bool reinstall = reading.InstalledBuild && !swappedTrial && !handBack;
  if (reinstall && !reading.BadBuilds.empty()) {
    Log(fmt::format("[LAUNCHER] launcher build {} was installed from the page in place of build {}: every bad "
                    "launcher build record is cleared",
                    running_, *reading.InstalledBuild));
  }
  state_.RecordInstalled(running_, reinstall, log_);
}

// The order matters: leftovers go first, then a failed trial of the running build is settled, and
// only then is a staged build considered. The checks from here to Swap share one reading of the
// state.
MacSwapResult MacBundleSwap::AtStart() {
  CleanUp();
  const LauncherStateReading reading = state_.ReadHoldingLock(log_);
  if (!reading.Writable()) {
    Log("[LAUNCHER] " + state_.Path() + ": " + reading.Problem.value_or("") +
        "; no launcher update is swapped in or rolled back");
    return {MacSwapOutcome::None, std::nullopt};
  }
  // A bad build that is still the installed one falls through: RollBackSelf may undo its trial, or
  // a newer staged build may replace it.
  if (IsBad(reading, running_)) {
    if (const std::optional<std::int32_t> installed = InstalledOtherBuild()) {
      Log(fmt::format("[LAUNCHER] launcher build {} is recorded bad and isn't the installed bundle any more: it "
                      "opens no window and starts the installed one",
                      running_));
      return {MacSwapOutcome::Replaced, installed};
    }
  }
  if (std::optional<MacSwapResult> rolledBack = RollBackSelf(reading)) return *rolledBack;

  // Builds recorded bad are excluded from the search, so a build that was rolled back isn't
  // swapped in again from its staged copy.
  const std::set<std::int64_t> bad(reading.BadBuilds.begin(), reading.BadBuilds.end());
  const std::optional<MacStagedBuild> staged = StagedToSwap(reading, bad);
  if (!staged) return {MacSwapOutcome::None, std::nullopt};
  const std::int32_t build = staged->Build;
  if (staged->BelowMinimum) {
    Log(fmt::format("[LAUNCHER] launcher build {} is staged but below the minimum, {}: it isn't swapped in", build,
                    reading.MinLauncherBuild.value_or(0)));
    return {MacSwapOutcome::None, std::nullopt};
  }
  if (staged->RefusedBefore) {
    Log(fmt::format("[LAUNCHER] launcher build {} was refused at an earlier start ({} can't be written): it isn't "
                    "copied again until another build is staged",
                    build, applications_));
    // The build goes along with the outcome so that the caller can tell the user which one
    // couldn't be installed.
    return {MacSwapOutcome::CantWrite, build};
  }
  // Asked before anything is copied. This refusal isn't recorded in the state, so the next start
  // asks again, unlike a refusal in the middle of Swap.
  if (host_->Access(applications_, W_OK) != 0) {
    Log(fmt::format("[LAUNCHER] can't write {}, so launcher build {} can't replace build {}: access(W_OK) refused",
                    applications_, build, running_));
    return {MacSwapOutcome::CantWrite, build};
  }
  return Swap(build);
}

// Settles what an interrupted run left behind. The build in Hidden() tells the cases apart: with
// 42 running, a 41 is the swapped-out bundle and becomes the previous one, while a 43 is a copy
// that was never exchanged and is deleted. A bundle whose build can't be read is deleted too.
void MacBundleSwap::CleanUp() {
  Discard(Copying());
  if (!FileWalk::IsDirectory(Hidden())) return;
  const std::optional<std::int32_t> build = BuildOf(Hidden());
  // Only the old bundle of an exchange that finished is worth keeping: an older build, not bad.
  if (build && *build < running_ && !IsBad(state_.Read(), build)) {
    KeepAsPrevious();
  } else {
    Discard(Hidden());
  }
}

// Still returns a build that is below the minimum or was refused before, with the flag set, so
// that the caller can log or report it. With 42 running, 44 staged and a minimum of 45, the result
// is 44 with BelowMinimum. A limit missing from the state leaves its flag false.
std::optional<MacStagedBuild> MacBundleSwap::StagedToSwap(const LauncherStateReading& reading,
                                                          const std::set<std::int64_t>& excluded) const {
  const std::optional<std::int32_t> build = staging_.StagedAbove(running_, excluded);
  if (!build) return std::nullopt;
  MacStagedBuild staged;
  staged.Build = *build;
  staged.BelowMinimum = reading.MinLauncherBuild && *build < *reading.MinLauncherBuild;
  staged.RefusedBefore = reading.CantWriteBuild && *build == *reading.CantWriteBuild;
  return staged;
}

// Up to the exchange the installed bundle is untouched, so each failure before it only needs the
// copies deleted. Errors other than IoError pass through to the caller.
MacSwapResult MacBundleSwap::Swap(std::int32_t build) {
  try {
    CopyIn(StagedBundle(build));
    host_->At(MacSwapStep::Copied);
    // The trial must be on record before the new bundle is installed; otherwise the new build
    // could run with nothing to judge it by or to roll it back on. If it can't be recorded, the
    // swap is given up.
    if (!state_.BeginTrial(build, log_)) {
      Discard(Hidden());
      return {MacSwapOutcome::None, std::nullopt};
    }
    host_->At(MacSwapStep::TrialBegun);
    // From here on Installed() is the new build and Hidden() the running one.
    host_->Exchange(Hidden(), Installed());
    host_->At(MacSwapStep::Swapped);
  } catch (const base::IoError& error) {
    if (IsRefusal(error)) {
      Log(fmt::format("[LAUNCHER] can't write {}, so launcher build {} can't replace build {}: {}", applications_,
                      build, running_, error.what()));
      Discard(Copying());
      Discard(Hidden());
      // Makes RefusedBefore true for this build at later starts, so the whole bundle isn't copied
      // again just to be refused again.
      state_.RecordCantWrite(build, log_);
      return {MacSwapOutcome::CantWrite, build};
    }
    Log(fmt::format("[LAUNCHER] can't swap in launcher build {}: {}", build, error.what()));
    Discard(Copying());
    Discard(Hidden());
    return {MacSwapOutcome::None, build};
  }
  Log(fmt::format("[LAUNCHER] swapped launcher build {} into {}", build, Installed()));
  // Read again, since the state was written during the swap. When the running build is bad, the
  // older Previous() stays: with 42 bad, 43 swapped in and 40 kept as previous, 40 remains the
  // build to go back to.
  if (IsBad(state_.Read(), running_)) {
    // A bad build is not worth going back to.
    Discard(Hidden());
  } else {
    // A failure in here is only logged and the swap still counts. The old bundle then stays in
    // Hidden(), where the new build's CleanUp finds an older build and tries again.
    KeepAsPrevious();
  }
  host_->At(MacSwapStep::MovedToPrevious);
  return {MacSwapOutcome::Swapped, build};
}

// Shared by Swap and SwapBack; the source is copied and stays where it is. The rename comes after
// the full copy, so a copy cut short is left under Copying() and can't be mistaken for a whole
// bundle.
void MacBundleSwap::CopyIn(const std::string& source) {
  Discard(Copying());
  Discard(Hidden());
  MacBundleCopy::Copy(source, Copying());
  files::Durable::Native::Rename(Copying(), Hidden(), false);
  // Makes the rename durable before the caller goes on to record a trial or exchange the bundles.
  files::Durable::FlushDirectory(applications_);
}

void MacBundleSwap::KeepAsPrevious() {
  const std::string folder = Join(stateFolder_, {"previous"});
  try {
    LauncherLayout::CreateDurably(folder);
    // Only one previous bundle is kept. If the old one can't be deleted and blocks the rename,
    // MoveTree throws and the failure is logged below.
    if (FileWalk::Exists(Previous())) TryDelete(Previous());
    MoveTree(Hidden(), Previous());
    files::Durable::FlushDirectory(folder);
    // The move also takes an entry out of the Applications folder, so both folders are flushed.
    files::Durable::FlushDirectory(applications_);
  } catch (const base::IoError& error) {
    Log("[LAUNCHER] can't move the swapped-out launcher to " + Previous() + ": " + error.what());
  }
}

void MacBundleSwap::MoveTree(const std::string& from, const std::string& to) {
  try {
    files::Durable::Native::Rename(from, to, false);
  } catch (const base::IoError&) {
    // Something already at the target means the volume isn't the reason for the failure, and
    // copying would mix two bundles.
    if (FileWalk::Exists(to)) throw;
    // Another volume: copy, then delete the original.
    MacBundleCopy::Copy(from, to);
    TryDelete(from);
  }
}

// A path that doesn't exist is fine, so callers discard both places without tracking how far they
// got.
void MacBundleSwap::Discard(const std::string& path) {
  TryDelete(path);
  if (FileWalk::Exists(path)) Log("[LAUNCHER] can't delete " + path + "; the next start tries again");
}

// When this returns none, Previous() has just named a build, which is why callers dereference
// BuildOf(Previous()) right after it. The signature check runs a tool and comes last, after the
// cheap checks.
std::optional<std::string> MacBundleSwap::RollbackProblem(std::int32_t build, const LauncherStateReading& reading) const {
  const std::optional<std::int32_t> previous = BuildOf(Previous());
  if (!previous) return Previous() + " holds no launcher build";
  if (*previous == build) return fmt::format("launcher build {} there is this build", build);
  if (IsBad(reading, previous)) return fmt::format("launcher build {} is recorded bad", *previous);
  if (reading.MinLauncherBuild && *previous < *reading.MinLauncherBuild) {
    return fmt::format("launcher build {} is below the minimum, {}", *previous, *reading.MinLauncherBuild);
  }
  if (!IsRegularFile(ProgramIn(Previous()))) return std::string("its program is missing");
  if (!host_->Verify(Previous())) return std::string("codesign --verify refuses it");
  return std::nullopt;
}

// Gives none when AtStart should carry on, and a result when it should stop there. Only a swapped
// trial of the running build that isn't healthy yet is considered.
std::optional<MacSwapResult> MacBundleSwap::RollBackSelf(const LauncherStateReading& reading) {
  const std::optional<TrialRecord>& trial = reading.Trial;
  if (!trial || !trial->Swapped || trial->Build != running_ || trial->Healthy) return std::nullopt;
  const bool bad = IsBad(reading, running_);
  // Two unhealthy starts carry on and the third rolls back. A bad mark skips the count, because
  // SwapBack writes it first and may have been interrupted after that.
  if (trial->UnhealthyStarts < 3 && !bad) return std::nullopt;
  const std::string reason =
      bad ? fmt::format("[LAUNCHER] launcher build {} is recorded bad but still in trial (a rollback that didn't "
                        "finish)",
                        running_)
          : fmt::format("[LAUNCHER] launcher build {} started {} times without becoming healthy since it was "
                        "swapped in",
                        running_, trial->UnhealthyStarts);
  if (const std::optional<std::int32_t> installed = InstalledOtherBuild()) {
    Log(fmt::format("{}, but launcher build {} isn't the installed bundle any more: nothing is rolled back, and it "
                    "opens no window",
                    reason, running_));
    return MacSwapResult{MacSwapOutcome::Replaced, installed};
  }
  if (const std::optional<std::string> problem = RollbackProblem(running_, reading)) {
    Log(reason + ", but can't roll back to " + Previous() + ": " + *problem + "; it carries on");
    // AtStart goes on from here, so a newer staged build can still take the place of the failing
    // one.
    return std::nullopt;
  }
  const std::int32_t previous = *BuildOf(Previous());
  if (!SwapBack(running_, previous)) return MacSwapResult{MacSwapOutcome::None, std::nullopt};
  Log(fmt::format("{}: rolled back to build {}, recorded bad", reason, previous));
  return MacSwapResult{MacSwapOutcome::RolledBack, previous};
}

// The bad mark is written before any bundle changes. If the process ends before the exchange, the
// next start finds the build bad and still in trial, and RollBackSelf takes the rollback up again.
// If the mark can't be written, nothing is touched.
bool MacBundleSwap::SwapBack(std::int32_t bad, std::int32_t previous) {
  if (!state_.RecordBad(bad, log_)) return false;
  host_->At(MacSwapStep::RollbackRecorded);
  try {
    // Copied, not moved: the previous bundle stays where it is.
    CopyIn(Previous());
    host_->At(MacSwapStep::RollbackCopied);
    host_->Exchange(Hidden(), Installed());
    host_->At(MacSwapStep::RollbackSwapped);
  } catch (const base::IoError& error) {
    Log(fmt::format("[LAUNCHER] can't roll back from launcher build {} to {}: {}", bad, previous, error.what()));
    Discard(Copying());
    Discard(Hidden());
    return false;
  }
  // After the exchange this is the bad bundle, so it is deleted rather than kept as the previous
  // one.
  Discard(Hidden());
  host_->At(MacSwapStep::RollbackCleaned);
  return true;
}

std::optional<int> MacBundleSwap::AfterStart(const MacSwapResult& result, const std::vector<std::string>& arguments,
                                             const std::function<void()>& releaseLock) {
  switch (result.Outcome) {
    case MacSwapOutcome::RolledBack:
      // The lock has to be free before the other build starts, or that build would find a launcher
      // already running.
      if (releaseLock) releaseLock();
      return StartRestored(arguments);
    case MacSwapOutcome::Replaced:
      if (releaseLock) releaseLock();
      return StartInstalled(arguments);
    case MacSwapOutcome::Swapped:
      if (releaseLock) releaseLock();
      // Swap sets Build whenever the outcome is Swapped, so the dereference holds.
      return Follow(*result.Build, arguments);
    // HandedBack ends up here as well; MacSelfUpdate::Run starts that build itself and doesn't
    // call this method for it.
    default: return std::nullopt;
  }
}

int MacBundleSwap::StartInstalled(const std::vector<std::string>& arguments) {
  // The handle goes at once; the started build runs on by itself.
  return Start(Installed(), arguments) ? 0 : 1;
}

int MacBundleSwap::StartRestored(const std::vector<std::string>& arguments) {
  const int code = StartInstalled(arguments);
  if (code == 0) host_->At(MacSwapStep::RollbackStarted);
  return code;
}

// Gives null when the program can't be started, which Follow counts as a failed attempt.
std::unique_ptr<IStartedBuild> MacBundleSwap::Start(const std::string& bundle, const std::vector<std::string>& arguments) {
  const std::string program = ProgramIn(bundle);
  try {
    return host_->Start(program, Join(bundle, {"Contents", "MacOS"}), arguments);
  } catch (const base::IoError& error) {
    Log("[LAUNCHER] can't start " + program + ": " + error.what());
  } catch (const std::system_error& error) {
    Log("[LAUNCHER] can't start " + program + ": " + error.what());
  } catch (const std::logic_error& error) {
    Log("[LAUNCHER] can't start " + program + ": " + error.what());
  }
  return nullptr;
}

// Returns the exit code for this process: 0 once the new build is healthy, otherwise what RollBack
// gives after two failures. A start that fails outright counts as a failure with code -1, so a
// failed start followed by an exit with code 1 leads to a rollback.
int MacBundleSwap::Follow(std::int32_t build, const std::vector<std::string>& arguments) {
  for (int attempt = 1; attempt <= 2; ++attempt) {
    int code = -1;
    if (std::unique_ptr<IStartedBuild> started = Start(Installed(), arguments)) {
      host_->At(MacSwapStep::Started);
      const Ended ended = WaitForHealthy(*started, build);
      started.reset();
      if (ended.Healthy) return 0;
      code = ended.ExitCode;
    }
    // The new build found another launcher running: that one carries on, and so does its trial.
    if (code == 75) return 75;
    Log(fmt::format("[LAUNCHER] launcher build {} exited ({}) before it was healthy: failure {} of 2", build, code,
                    attempt));
  }
  return RollBack(build, arguments);
}

// Polls without a time limit until the build is healthy, its trial has given way to another
// build's, or it has exited. With no trial in the state, only the exit ends the wait.
MacBundleSwap::Ended MacBundleSwap::WaitForHealthy(IStartedBuild& started, std::int32_t build) {
  for (;;) {
    // The exit is taken before the state, so a build that became healthy and then ended counts as healthy.
    const bool exited = started.HasExited();
    const LauncherStateReading reading = state_.Read();
    if (reading.Trial && (reading.Trial->Healthy || reading.Trial->Build != build)) return {true, 0};
    if (exited) return {false, started.ExitCode()};
    host_->Pause();
  }
}

int MacBundleSwap::RollBack(std::int32_t build, const std::vector<std::string>& arguments) {
  // AfterStart released the lock for the new build, so it must be taken again before the state and
  // the bundles are changed.
  const instance::LockAttempt attempt = instance::InstanceLock::TryTake(host_->SettingsFolder());
  if (attempt.Outcome != instance::LockOutcome::Taken || !attempt.Lock) {
    Log(fmt::format("[LAUNCHER] launcher build {} failed to start twice, and can't be rolled back without the "
                    "launcher lock",
                    build));
    return 1;
  }
  // Releases the lock on each early return and when an exception passes through.
  struct Release {
    instance::InstanceLock& Lock;
    ~Release() { Lock.Dispose(); }
  } release{*attempt.Lock};

  const LauncherStateReading reading = state_.Read();
  const std::optional<TrialRecord>& trial = reading.Trial;
  // While the lock was free, another launcher may have changed things. The rollback goes ahead
  // only if this build is still installed and its swapped trial is still unhealthy.
  if (!(trial && trial->Swapped && !trial->Healthy && trial->Build == build && BuildOf(Installed()) == build)) {
    Log(fmt::format("[LAUNCHER] launcher build {} failed to start twice, but its trial or {} changed meanwhile: "
                    "nothing is rolled back",
                    build, Installed()));
    return 1;
  }
  if (const std::optional<std::string> problem = RollbackProblem(build, reading)) {
    Log(fmt::format("[LAUNCHER] launcher build {} failed to start twice and there is no earlier build to go back to "
                    "({}): download the launcher again from {}",
                    build, *problem, base::LauncherDownloadPage));
    return 1;
  }
  const std::int32_t previous = *BuildOf(Previous());
  if (!SwapBack(build, previous)) return 1;
  Log(fmt::format("[LAUNCHER] rolled back from launcher build {}, recorded bad, to build {}", build, previous));
  // Released before the start so that the restored build can take the lock. The guard disposes it
  // once more on return, so Dispose has to accept a second call.
  attempt.Lock->Dispose();
  return StartRestored(arguments);
}

// Goes back only when no other build is waiting to be started. After Swapped, RolledBack or
// Replaced, the installed bundle is no longer the running build, and exchanging it again would
// undo that.
MacSwapResult MacBundleSwap::HandBackAfter(const MacSwapResult& result) {
  if (result.Outcome == MacSwapOutcome::None || result.Outcome == MacSwapOutcome::CantWrite) return HandBackAtStart();
  return {MacSwapOutcome::None, std::nullopt};
}

// Covers a running build marked bad that RollBackSelf passes over, for example one whose trial had
// already become healthy. With 42 bad and a usable 41 in Previous(), the result is HandedBack with
// 41.
MacSwapResult MacBundleSwap::HandBackAtStart() {
  const LauncherStateReading reading = state_.Read();
  if (!reading.Writable() || !IsBad(reading, running_)) return {MacSwapOutcome::None, std::nullopt};
  if (const std::optional<std::string> problem = RollbackProblem(running_, reading)) {
    Log(fmt::format("[LAUNCHER] launcher build {} is recorded bad, but can't go back to {}: {}; it runs on", running_,
                    Previous(), *problem));
    return {MacSwapOutcome::None, std::nullopt};
  }
  const std::int32_t previous = *BuildOf(Previous());
  if (host_->Access(applications_, W_OK) != 0) {
    Log(fmt::format("[LAUNCHER] can't go back to launcher build {}: can't write {}, access(W_OK) refused", previous,
                    applications_));
    return {MacSwapOutcome::None, std::nullopt};
  }
  if (!SwapBack(running_, previous)) return {MacSwapOutcome::None, std::nullopt};
  Log(fmt::format("[LAUNCHER] launcher build {} is recorded bad: went back to launcher build {}", running_, previous));
  return {MacSwapOutcome::HandedBack, previous};
}

}  // namespace velkorand::launcher::core::packaging
