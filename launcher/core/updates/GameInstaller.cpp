#include "launcher/core/updates/GameInstaller.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "launcher/core/base/BuildConfig.h"
#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/RandomHex.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/files/Durable.h"
#include "launcher/core/updates/ChannelNotGrantedException.h"
#include "launcher/core/updates/ChannelReselectedException.h"
#include "launcher/core/updates/ChannelUnavailableException.h"
#include "launcher/core/updates/ChunkCopy.h"
#include "launcher/core/updates/ChunkPipeline.h"
#include "launcher/core/updates/ChunkRefusedException.h"
#include "launcher/core/updates/DownloadUnauthorizedException.h"
#include "launcher/core/updates/DownloadUnavailableException.h"
#include "launcher/core/updates/FileMismatchException.h"
#include "launcher/core/updates/FileWriters.h"
#include "launcher/core/updates/FolderCheck.h"
#include "launcher/core/updates/InstallStoppedException.h"
#include "launcher/core/updates/ManifestAcceptance.h"
#include "launcher/core/updates/ManifestRefusedException.h"
#include "launcher/core/updates/NoChannelException.h"
#include "launcher/core/updates/SequenceRule.h"
#include "launcher/core/updates/Staging.h"
#include "launcher/core/updates/VersionFiles.h"

namespace velkorand::launcher::core::updates {
namespace {

namespace fs = std::filesystem;

std::int64_t ChunkCount(const std::vector<ManifestEntry>& entries) {
  std::int64_t count = 0;
  for (const ManifestEntry& entry : entries) {
    if (!entry.IsSymlink()) count += static_cast<std::int64_t>(entry.Chunks.size());
  }
  return count;
}

std::vector<ManifestEntry> RegularEntries(const std::vector<ManifestEntry>& entries) {
  std::vector<ManifestEntry> regular;
  for (const ManifestEntry& entry : entries) {
    if (!entry.IsSymlink()) regular.push_back(entry);
  }
  return regular;
}

// The start file and the version decide what is played, so a release that changes only them is
// not the one installed even when its files are.
bool SameRelease(const GameRelease& installed, const GameRelease& wanted) {
  return installed.Version == wanted.Version && installed.Launch == wanted.Launch;
}

// A disk with no room left, a quota used up, or a file beyond the size limit of the file system
// or of the process: the user can make room (or lift the limit) and try again.
bool IsDiskFull(int code) { return code == ENOSPC || code == EDQUOT || code == EFBIG; }

void Report(const IGameInstall::ProgressReceiver& progress, InstallPhase phase, std::int64_t done, std::int64_t total,
            std::int64_t fetched, std::optional<std::string> reason, std::int64_t toFetch) {
  if (progress) progress(InstallProgress{phase, done, total, fetched, std::move(reason), toFetch});
}

// A regular file at the relative path, reached without following a link.
bool IsRegularFile(const files::Dir& folder, const std::string& relative) {
  try {
    const std::size_t slash = relative.rfind('/');
    if (slash == std::string::npos) {
      const std::optional<struct stat> status = folder.Stat(relative);
      return status && S_ISREG(status->st_mode);
    }
    const std::optional<files::Dir> parent = folder.TryOpenPath(std::string_view(relative).substr(0, slash));
    if (!parent) return false;
    const std::optional<struct stat> status = parent->Stat(relative.substr(slash + 1));
    return status && S_ISREG(status->st_mode);
  } catch (const base::IoError&) {
    return false;
  }
}

void WriteAll(int fd, std::span<const std::uint8_t> bytes, const std::string& name) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      const int code = errno;
      if (code == EINTR) continue;
      throw base::IoError::FromErrno("can't write " + name, code);
    }
    done += static_cast<std::size_t>(wrote);
  }
}

}  // namespace

// The counts and the report of a build in progress, touched by the run's thread alone.
struct GameInstaller::BuildProgress {
  const ProgressReceiver& Progress;
  std::int64_t Total = 0;
  std::int64_t ToFetch = 0;
  std::int64_t Done = 0;
  std::int64_t FetchedBytes = 0;
  std::int64_t FetchedChunks = 0;

  void Downloading(std::int64_t written) const {
    Report(Progress, InstallPhase::Downloading, Done + written, Total, FetchedBytes, std::nullopt, ToFetch);
  }
};

int GameInstaller::Tuning::Processors() {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
#endif
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

RunFacts GameInstaller::Track::Facts(const std::string& platform) const {
  RunFacts facts = *this;
  facts.Platform = platform;
  return facts;
}

GameInstaller::GameInstaller(GameRoot root, SourceFunction source, std::shared_ptr<SequenceStore> sequences,
                             InstallOptions options, Clock clock, GameRoot::InUse inUse,
                             std::shared_ptr<ILauncherStager> stager, Tuning tuning)
    : root_(std::move(root)),
      sourceFunction_(std::move(source)),
      sequences_(std::move(sequences)),
      options_(std::move(options)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      inUse_(inUse ? std::move(inUse) : GameRoot::InUse([](const std::string&) { return false; })),
      stager_(std::move(stager)),
      tuning_(tuning) {}

// ---- the run frame ----

InstallOutcome GameInstaller::UpdateAsync(const ProgressReceiver& progress, std::stop_token stop) {
  return LockedAsync(
      std::nullopt,
      [this](const ProgressReceiver& p, std::stop_token s) { return Guarded([&] { return UpdateLocked(p, s); }); },
      progress, std::move(stop));
}

InstallOutcome GameInstaller::CheckAsync(const ProgressReceiver& progress, std::stop_token stop) {
  return LockedAsync(
      RunKind::Check,
      [this](const ProgressReceiver& p, std::stop_token s) { return Guarded([&] { return CheckLocked(p, s); }); },
      progress, std::move(stop));
}

InstallOutcome GameInstaller::RepairAsync(const ProgressReceiver& progress, std::stop_token stop) {
  return LockedAsync(
      RunKind::Repair, [this](const ProgressReceiver& p, std::stop_token s) { return RepairLocked(p, s); }, progress,
      std::move(stop));
}

InstallOutcome GameInstaller::LockedAsync(std::optional<RunKind> kind, const Operation& operation,
                                          const ProgressReceiver& progress, std::stop_token stop) {
  base::FairGate::Permit permit = runLock_.Acquire(stop);
  try {
    source_ = sourceFunction_ ? sourceFunction_() : std::nullopt;
    payload_.clear();
    track_ = Begin(kind);
    // A run killed part-way (a repair while it deleted the damaged folder, say) leaves what its
    // clean-up hadn't removed yet; every run starts by finishing that, as its own end would.
    TryCleanUp();
    InstallOutcome outcome = operation(progress, stop);
    outcome.Facts = track_.Facts(options_.Platform);
    EndRun(permit);
    return outcome;
  } catch (const base::Cancelled&) {
    const RunFacts facts = track_.Facts(options_.Platform);
    EndRun(permit);
    if (stop.stop_requested()) throw InstallStoppedException(stop, facts);
    throw;
  } catch (...) {
    EndRun(permit);
    throw;
  }
}

void GameInstaller::EndRun(base::FairGate::Permit& permit) {
  if (pendingCleanUp_.load() == 1) TryCleanUp();
  permit.Reset();
  RunPendingCleanUps();
}

GameInstaller::Track GameInstaller::Begin(std::optional<RunKind> kind) const {
  const PointerReading current = root_.TryReadPointer(GameRoot::CurrentPointer);
  const std::optional<std::string> folder = current.Ok ? current.Folder : std::nullopt;
  Track track;
  track.Run = kind ? *kind : folder ? RunKind::Update : RunKind::Install;
  if (source_) track.Channel = source_->Channel;
  if (folder) {
    if (std::optional<GameRelease> kept = KeptGame(*folder)) track.FromVersion = kept->Version;
  }
  if (track.Run == RunKind::Repair) track.Damaged = 0;
  return track;
}

// ---- classification ----

InstallOutcome GameInstaller::Guarded(const std::function<InstallOutcome()>& operation) {
  try {
    return operation();
  } catch (...) {
    if (std::optional<InstallOutcome> outcome = Classified(std::current_exception())) return *outcome;
    throw;
  }
}

std::optional<InstallOutcome> GameInstaller::Classified(const std::exception_ptr& error) {
  const auto failure = [this](InstallResult result, FailureKind kind, const std::exception& e, bool tampering = false) {
    track_.Failure = kind;
    return Outcome(result, std::string(e.what()), tampering);
  };
  try {
    std::rethrow_exception(error);
  } catch (const DownloadUnavailableException& e) {
    return failure(InstallResult::Offline, FailureKind::None, e);
  } catch (const DownloadUnauthorizedException& e) {
    return failure(InstallResult::NeedsCredential, FailureKind::None, e);
  } catch (const NoChannelException& e) {
    return failure(InstallResult::NoChannel, FailureKind::None, e);
  } catch (const ChannelUnavailableException& e) {
    return failure(InstallResult::ChannelUnavailable, FailureKind::None, e);
  } catch (const ChannelNotGrantedException& e) {
    return failure(InstallResult::ChannelUnavailable, FailureKind::None, e);
  } catch (const ChannelReselectedException& e) {
    return failure(InstallResult::ChannelReselected, FailureKind::None, e);
  } catch (const ManifestRefusedException& e) {
    track_.Refusal = e.Kind();
    return failure(InstallResult::Refused, FailureKind::None, e, e.PossibleTampering());
  } catch (const ChunkRefusedException& e) {
    return failure(InstallResult::Failed, e.Corrupt() ? FailureKind::ChunkCorrupt : FailureKind::ChunkRefused, e);
  } catch (const FileMismatchException& e) {
    return failure(InstallResult::Failed, FailureKind::FileMismatch, e);
  } catch (const base::IoError& e) {
    return failure(InstallResult::Failed, IsDiskFull(e.Code()) ? FailureKind::DiskFull : FailureKind::DiskError, e);
  } catch (const fs::filesystem_error& e) {
    return failure(InstallResult::Failed,
                   IsDiskFull(e.code().value()) ? FailureKind::DiskFull : FailureKind::DiskError, e);
  } catch (...) {
    return std::nullopt;
  }
}

InstallOutcome GameInstaller::Outcome(InstallResult result, std::optional<std::string> reason, bool tampering) const {
  InstallOutcome outcome;
  outcome.Result = result;
  const PointerReading current = root_.TryReadPointer(GameRoot::CurrentPointer);
  if (current.Ok) outcome.Current = current.Folder;
  outcome.Reason = std::move(reason);
  outcome.PossibleTampering = tampering;
  return outcome;
}

// ---- the manifest and the wanted release ----

Manifest GameInstaller::FetchAsync(std::stop_token stop) {
  if (!source_) throw NoChannelException();
  const std::vector<std::uint8_t> envelope = source_->ManifestAsync(stop);
  const std::string& origin = source_->Downloads->Origin();
  const std::optional<SeenManifest> seen = sequences_->Get(origin, source_->Channel);
  Manifest manifest = ManifestAcceptance::Accept(envelope, options_.Trusted, source_->Channel, clock_(), seen);
  const SeenManifest accepted = SequenceRule::Seen(manifest);
  sequences_->Record(origin, source_->Channel, accepted.PayloadSha256, accepted.Sequence);
  return manifest;
}

GameInstaller::Wanted GameInstaller::WantedAsync(const ProgressReceiver& progress, std::stop_token stop) {
  Manifest manifest = FetchAsync(stop);
  payload_ = manifest.Payload;
  const auto found = manifest.Platforms.find(options_.Platform);
  if (found == manifest.Platforms.end()) {
    return {Outcome(InstallResult::NoBuildForPlatform, "the manifest has no build for " + options_.Platform), {}};
  }
  const PlatformRelease& release = found->second;
  track_.Version = release.Game.Version;
  if (stager_) stager_->RecordMinimum(release.MinLauncherBuild);
  if (options_.LauncherBuild < release.MinLauncherBuild) {
    return {BelowMinimumAsync(release, progress, std::move(stop)), {}};
  }
  return {std::nullopt, release};
}

InstallOutcome GameInstaller::BelowMinimumAsync(const PlatformRelease& release, const ProgressReceiver& progress,
                                                std::stop_token stop) {
  const std::string tooOld = fmt::format("this launcher (build {}) is below build {}, which this version needs",
                                         options_.LauncherBuild, release.MinLauncherBuild);
  track_.Failure = FailureKind::NoLauncherUpdate;
  if (!stager_) return Outcome(InstallResult::LauncherTooOld, tooOld);

  LauncherOutcome staging;
  if (release.Launcher.Build < release.MinLauncherBuild || !stager_->MaySwap()) {
    stager_->Unstage(release.Launcher.Build);
  } else {
    staging = StageAsync(
        release.Launcher,
        [&](std::int64_t done, std::int64_t total, std::int64_t fetched, std::int64_t toFetch) {
          Report(progress, InstallPhase::Launcher, done, total, fetched, tooOld, toFetch);
        },
        std::move(stop));
  }

  std::string reason;
  InstallOutcome outcome;
  switch (staging.Result) {
    case LauncherStageResult::Staged:
      track_.Failure = FailureKind::LauncherStaged;
      reason = tooOld + ": launcher build " + (staging.Build ? std::to_string(*staging.Build) : std::string()) +
               " is downloaded and is used from the launcher's next start";
      break;
    case LauncherStageResult::Failed:
      track_.Failure = FailureKind::LauncherDownloadFailed;
      reason = tooOld + ": the launcher update couldn't be downloaded (" + staging.Reason.value_or("") + ")";
      break;
    default:
      track_.Failure = FailureKind::NoLauncherUpdate;
      reason = tooOld + ", and there is no launcher update to install: download the launcher again from " +
               base::LauncherDownloadPage;
      break;
  }
  outcome = Outcome(InstallResult::LauncherTooOld, reason);
  if (staging.Result == LauncherStageResult::Staged) outcome.LauncherStaged = staging.Build;
  outcome.LauncherOffered = release.Launcher.Build;
  return outcome;
}

LauncherOutcome GameInstaller::StageAsync(const LauncherRelease& release, const ILauncherStager::Progress& progress,
                                          std::stop_token stop) {
  try {
    return stager_->StageAsync(
        release,
        [this](const std::string& sha256, std::int32_t size, std::stop_token s) {
          return FetchChunk(sha256, size, std::move(s));
        },
        progress, std::move(stop));
  } catch (const std::logic_error& e) {
    // Invalid arguments and operations the stager met.
    return {LauncherStageResult::Failed, release.Build, std::string(e.what())};
  } catch (const base::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    const Track before = track_;
    const bool classified = Classified(std::current_exception()).has_value();
    track_ = before;  // the stage's result, not its exception, decides what the run records
    if (classified) return {LauncherStageResult::Failed, release.Build, std::string(e.what())};
    throw;
  }
}

std::pair<bool, std::int64_t> GameInstaller::TakeLauncherUnstagedAbove() {
  return stager_ ? stager_->TakeUnstagedAbove() : std::pair<bool, std::int64_t>{false, 0};
}

LauncherOutcome GameInstaller::StageLauncherAsync(std::stop_token stop) {
  if (!stager_) return {};
  base::FairGate::Permit permit = runLock_.Acquire(stop);
  const auto end = [&] {
    permit.Reset();
    RunPendingCleanUps();
  };
  try {
    source_ = sourceFunction_ ? sourceFunction_() : std::nullopt;
    TryCleanUp();
    LauncherOutcome answer;
    try {
      const Manifest manifest = FetchAsync(stop);
      const auto found = manifest.Platforms.find(options_.Platform);
      if (found != manifest.Platforms.end()) {
        const PlatformRelease& release = found->second;
        stager_->RecordMinimum(release.MinLauncherBuild);
        if (options_.LauncherBuild < release.MinLauncherBuild) {
          stager_->Unstage(release.Launcher.Build);
          answer = {LauncherStageResult::None, release.Launcher.Build, std::nullopt};
        } else {
          answer = StageAsync(release.Launcher, {}, stop);
          if (answer.Result == LauncherStageResult::Staged && !stager_->MaySwap()) {
            answer.Result = LauncherStageResult::None;
          }
        }
      }
    } catch (const base::Cancelled&) {
      throw;
    } catch (const std::exception& e) {
      const Track before = track_;
      const bool classified = Classified(std::current_exception()).has_value();
      track_ = before;
      if (!classified) throw;
      answer = {LauncherStageResult::Failed, std::nullopt, std::string(e.what())};
    }
    end();
    return answer;
  } catch (...) {
    end();
    throw;
  }
}

// ---- check and update ----

InstallOutcome GameInstaller::CheckLocked(const ProgressReceiver& progress, std::stop_token stop) {
  Wanted wanted = WantedAsync(progress, std::move(stop));
  if (wanted.Early) return *wanted.Early;
  const GameRelease& release = wanted.Release.Game;
  std::optional<GameRelease> kept;
  if (const std::optional<std::string> current = CurrentFolder()) kept = KeptGame(*current);

  InstallOutcome outcome;
  if (kept && VersionFiles::Same(kept->Files, release.Files) && SameRelease(*kept, release)) {
    track_.Version = track_.FromVersion;
    track_.Checked = ChunkCount(kept->Files);
    outcome = Outcome(InstallResult::UpToDate, std::nullopt);
  } else {
    outcome = Outcome(InstallResult::UpdateAvailable, std::nullopt);
  }
  outcome.Version = release.Version;
  return outcome;
}

InstallOutcome GameInstaller::UpdateLocked(const ProgressReceiver& progress, std::stop_token stop) {
  Wanted wanted = WantedAsync(progress, stop);
  if (wanted.Early) return *wanted.Early;
  const std::vector<std::uint8_t> payload = payload_;
  InstallOutcome outcome = InstallAsync(wanted.Release.Game, payload, progress, std::move(stop));
  outcome.Version = wanted.Release.Game.Version;
  return outcome;
}

void GameInstaller::CheckLayout() const {
  root_.TryLayoutDir("versions");
  root_.TryLayoutDir("manifests");
}

InstallOutcome GameInstaller::InstallAsync(const GameRelease& release, std::span<const std::uint8_t> payload,
                                           const ProgressReceiver& progress, std::stop_token stop) {
  CheckLayout();
  const std::optional<std::string> current = CurrentFolder();
  const std::int64_t chunks = ChunkCount(release.Files);
  if (current) {
    const std::optional<GameRelease> kept = KeptGame(*current);
    if (kept && VersionFiles::Same(kept->Files, release.Files)) {
      if (SameRelease(*kept, release)) return Outcome(InstallResult::UpToDate, std::nullopt);
      // The same files under another start file or version: the folder is the release once its
      // manifest is, and the game runner reads the start file from there.
      root_.Keep(*current, payload);
      track_.Verified = chunks;
      InstallOutcome outcome = Outcome(InstallResult::Installed, std::nullopt);
      outcome.Stats = InstallStats{chunks, 0, 0};
      return outcome;
    }
  }

  Built built;
  if (std::optional<std::string> found = FindInstalled(release, current, payload)) {
    built = {*found, chunks, 0, 0};
  } else {
    built = BuildAsync(release, payload, progress, std::move(stop));
  }
  root_.SwitchTo(built.Folder);
  track_.Verified = chunks;
  TryCleanUp();
  InstallOutcome outcome = Outcome(InstallResult::Installed, std::nullopt);
  outcome.Stats = InstallStats{chunks, built.Downloaded, built.Bytes};
  return outcome;
}

std::optional<std::string> GameInstaller::FindInstalled(const GameRelease& release,
                                                        const std::optional<std::string>& current,
                                                        std::span<const std::uint8_t> payload) const {
  for (const std::string& folder : root_.VersionDirs()) {
    if (current && folder == *current) continue;
    const std::optional<GameRelease> kept = KeptGame(folder);
    if (!kept || !VersionFiles::Same(kept->Files, release.Files)) continue;
    const std::vector<bool> held = FolderCheck::Holds(VersionPath(folder), release.Files, tuning_.HashThreads);
    if (std::find(held.begin(), held.end(), false) != held.end()) continue;
    if (!SameRelease(*kept, release)) root_.Keep(folder, payload);
    return folder;
  }
  return std::nullopt;
}

// ---- building ----

// What the writers of one build share: the files to write, how each is made, and where chunks lie.
struct GameInstaller::BuildWrite {
  // Where each chunk of a file comes from: copied from a place on disk that the index knows, or
  // taken from the pipeline (fetched, or read back from an earlier file of the build).
  static constexpr std::size_t OnDisk = static_cast<std::size_t>(-1);
  struct Plan {
    std::vector<std::size_t> Items;  // per chunk: its item in the pipeline, or OnDisk
  };

  const files::Dir& Partial;
  const std::vector<ManifestEntry>& Files;  // the files to write, in entry order
  std::vector<Plan> Plans;
  const ChunkIndex& Index;
  // For a chunk an earlier file of this build holds: those files, in order.
  std::map<std::string, std::vector<std::size_t>, std::less<>> Holders;
  ChunkPipeline* Pipeline = nullptr;
  FileWriters* Writers = nullptr;
  // Told of each file once it is in place, by the release's entry index of the file.
  std::function<void(std::size_t k)> Placed;
  // What the count and the writers have found reading chunks back.
  ChunkIndex::Findings* Found = nullptr;

  // Whether a location lies in the folder being built, whose files change while it is built.
  bool InPartial(const ChunkIndex::Location& location) const {
    const std::string& folder = Partial.Path();
    return location.Path.size() > folder.size() && location.Path.compare(0, folder.size(), folder) == 0 &&
           location.Path[folder.size()] == '/';
  }
};

namespace {

// Which entries of a build are in place, for the check that starts before the writers end: a
// file once its writer has moved it to its name, a link once it is made, a file the partial folder
// already held at once.
class InPlace {
 public:
  explicit InPlace(std::size_t entries) : placed_(entries, false) {}

  void Set(std::size_t entry) {
    {
      std::lock_guard lock(mutex_);
      placed_[entry] = true;
    }
    changed_.notify_all();
  }
  // False when stopped first.
  bool Wait(std::size_t entry, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    return changed_.wait(lock, stop, [&] { return placed_[entry]; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<bool> placed_;
};

// Whether a chunk should be found where the index places it: in a file not found damaged, within
// its length (a partly written file holds only its beginning). A chunk that should be there is
// copied by its writer; one that shouldn't goes through the pipeline, whose threads read it back
// from wherever it may still be, or fetch it, ahead of the writer.
class PlacesOnDisk {
 public:
  PlacesOnDisk(const ChunkIndex& index, const std::set<std::string>& damaged) : index_(index), damaged_(damaged) {}

  bool ShouldHold(const ChunkRef& chunk) {
    const std::vector<ChunkIndex::Location>* locations = index_.LocationsOf(chunk.Sha256);
    if (locations == nullptr) return false;
    return std::any_of(locations->begin(), locations->end(), [&](const ChunkIndex::Location& location) {
      return !damaged_.contains(location.Path) && location.Offset + chunk.Size <= SizeOf(location.Path);
    });
  }

 private:
  std::int64_t SizeOf(const std::string& path) {
    const auto [found, added] = sizes_.try_emplace(path, -1);
    struct stat status {};
    if (added && lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) found->second = status.st_size;
    return found->second;
  }

  const ChunkIndex& index_;
  const std::set<std::string>& damaged_;
  std::map<std::string, std::int64_t, std::less<>> sizes_;
};

// The order in which to try the places of a chunk: the one right after where the file's previous
// chunk was taken first, so that a file laid out as before is copied from one file, in order (on
// file systems that can, its extents are then shared), and then the index's order.
std::vector<const ChunkIndex::Location*> PlacesToTry(const std::vector<ChunkIndex::Location>& locations,
                                                     const std::optional<ChunkIndex::Location>& after) {
  std::vector<const ChunkIndex::Location*> places;
  places.reserve(locations.size());
  for (const ChunkIndex::Location& location : locations) {
    if (after && location == *after) places.insert(places.begin(), &location);
    else places.push_back(&location);
  }
  return places;
}

// Starts writing a range just appended back to the disk without waiting for it. The kernel would
// hold it in memory until far more is dirty (or for minutes), and the flush before the switch would
// then wait for the whole build at once; started chunk by chunk, the disk writes while the build
// goes on and the flush finds most of it written.
void StartWriteBack(int fd, std::int64_t offset, std::int64_t size) {
#if defined(__linux__)
  ::sync_file_range(fd, offset, size, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)offset;
  (void)size;
#endif
}

}  // namespace

GameInstaller::Built GameInstaller::BuildAsync(const GameRelease& release, std::span<const std::uint8_t> payload,
                                               const ProgressReceiver& progress, std::stop_token stop,
                                               Checked checked) {
  // The partial folder is opened once, from a "versions" opened without following a link, and
  // everything of the build is written relative to it: a link planted at either is never written
  // through, and the run fails saying so.
  const files::Dir versions = root_.MakeLayoutDir("versions");
  GameRoot::DeleteStalePartials(versions, release.Version);
  const std::string partialName = release.Version + "~partial";
  const files::Dir partial = versions.MakeChild(partialName);
  Staging::RemoveStrays(partial, release.Files);

  ChunkIndex index = InstalledChunks();
  const std::vector<ManifestEntry> files = RegularEntries(release.Files);
  BuildProgress build{progress};
  for (const ManifestEntry& file : files) build.Total += file.Size;

  const std::vector<bool> intact = FolderCheck::Holds(partial.Path(), files, tuning_.HashThreads);
  // A partly written file still holds the chunks written before the run stopped; they are trusted
  // by their hashes like every other location.
  std::vector<ManifestEntry> present;
  std::vector<ManifestEntry> missing;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (intact[i] || IsRegularFile(partial, files[i].Path)) present.push_back(files[i]);
    if (intact[i]) checked.Intact.insert(partial.Path() + "/" + files[i].Path);
    if (!intact[i]) missing.push_back(files[i]);
  }
  index.AddInstalled(partial.Path(), present);

  // Each file is checked as soon as it is in place, on threads of the check, while the writers go
  // on with the rest; the results are handed over, in entry order, once everything is written.
  // Nothing of the build touches a file again once it is in place, so it is the check of the
  // finished tree all the same.
  InPlace placed(release.Files.size());
  std::vector<std::size_t> entryOf;  // per file to write, its entry
  {
    std::size_t file = 0;
    for (std::size_t j = 0; j < release.Files.size(); ++j) {
      if (release.Files[j].IsSymlink()) continue;
      if (intact[file]) placed.Set(j);
      else entryOf.push_back(j);
      ++file;
    }
  }
  FolderCheck check(partial.Path(), release.Files, tuning_.HashThreads, static_cast<bool>(progress), stop,
                    [&placed](std::size_t entry, std::stop_token s) { return placed.Wait(entry, std::move(s)); });

  ChunkIndex::Findings found;
  BuildWrite write{partial,
                   missing,
                   std::vector<BuildWrite::Plan>(missing.size()),
                   index,
                   {},
                   nullptr,
                   nullptr,
                   [&placed, &entryOf](std::size_t k) { placed.Set(entryOf[k]); },
                   &found};
  PlacesOnDisk places(index, checked.Damaged);
  std::vector<ChunkPipeline::Item> items;
  std::set<std::string, std::less<>> writtenBefore;
  for (std::size_t k = 0; k < missing.size(); ++k) {
    const ManifestEntry& file = missing[k];
    BuildWrite::Plan& plan = write.Plans[k];
    // A chunk the disk should hold is copied by the file's writer itself, hash-checked where it
    // lies; the rest goes through the pipeline, which reads back and fetches on threads of its own
    // and whose window then holds little but fetched bytes.
    for (const ChunkRef& chunk : file.Chunks) {
      if (places.ShouldHold(chunk)) {
        plan.Items.push_back(BuildWrite::OnDisk);
      } else {
        plan.Items.push_back(items.size());
        items.push_back({chunk.Sha256, chunk.Size, writtenBefore.contains(chunk.Sha256)});
      }
    }
    for (const ChunkRef& chunk : file.Chunks) {
      writtenBefore.insert(chunk.Sha256);
      std::vector<std::size_t>& holders = write.Holders[chunk.Sha256];
      if (holders.empty() || holders.back() != k) holders.push_back(k);
    }
  }
  {
    // Stopped before anything it shares goes: the writers first, then the pipeline they take from.
    std::stop_source building;
    const std::stop_callback forward(stop, [&building] { building.request_stop(); });
    ChunkPipeline pipeline(
        index,
        [this](const std::string& sha256, std::int32_t size, std::stop_token s) {
          return FetchChunk(sha256, size, std::move(s));
        },
        std::move(items), tuning_.WindowBytes, tuning_.FetchThreads, building.get_token());
    write.Pipeline = &pipeline;
    FileWriters writers(
        missing.size(), tuning_.WriteThreads,
        [this, &write](std::size_t k, const FileWriters::Report& report, std::stop_token s) {
          WriteFile(write, k, report, std::move(s));
        },
        building.get_token());
    write.Writers = &writers;
    const auto stopAll = [&building] { building.request_stop(); };
    struct OnExit {
      const std::function<void()> run;
      ~OnExit() { run(); }
    } const stopOnExit{stopAll};

    // Counted while the writers start: the count only reads, and the writers' reports wait for
    // their turn after it, so what is reported is what counting first and writing after reports.
    build.ToFetch = index.BytesToFetch(
        missing, true,
        [&](std::int64_t done, std::int64_t total) {
          Report(progress, InstallPhase::Verifying, done, total, 0, std::nullopt, -1);
        },
        tuning_.HashThreads,
        [&checked](const ChunkIndex::Location& location) { return checked.Intact.contains(location.Path); }, &found);
    build.Downloading(0);

    std::size_t k = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!intact[i]) {
        std::int64_t writtenBytes = 0;
        writers.Follow(
            k++,
            [&](const FileWriters::Written& written) {
              if (written.Fetched) {
                ++build.FetchedChunks;
                build.FetchedBytes += written.Bytes;
                ++track_.Downloaded;
                track_.Bytes += written.Bytes;
              }
              writtenBytes += written.Bytes;
              build.Downloading(writtenBytes);
            },
            stop);
      }
      build.Done += files[i].Size;
      build.Downloading(0);
    }
  }

  for (std::size_t j = 0; j < release.Files.size(); ++j) {
    if (!release.Files[j].IsSymlink()) continue;
    Staging::Link(partial, release.Files[j]);
    placed.Set(j);
  }
  // The tree is forced to the disk while it is checked: both only read it, and both end before it
  // moves. A check that finds damage or is stopped stops the flush too.
  std::vector<std::string> damaged;
  std::exception_ptr flushFailure;
  {
    std::jthread flusher([&partial, &flushFailure, threads = tuning_.FlushThreads](std::stop_token own) {
      try {
        Staging::FlushTree(partial, threads, own);
      } catch (...) {
        flushFailure = std::current_exception();
      }
    });
    damaged = Verified(check, release.Files, progress);
    if (!damaged.empty()) flusher.request_stop();
    // Joined here: leaving the frame would ask the flush to stop, as a failed check does.
    flusher.join();
  }
  if (!damaged.empty()) throw FileMismatchException(damaged.front());
  if (flushFailure) std::rethrow_exception(flushFailure);
  const std::string folder = root_.NextFreeDir(release.Version);
  root_.Keep(folder, payload);
  versions.Rename(partialName, versions, folder, false);
  versions.Flush();
  return {folder, ChunkCount(release.Files), build.FetchedChunks, build.FetchedBytes};
}

std::vector<std::uint8_t> GameInstaller::ReadBackOrFetch(const BuildWrite& write, std::size_t k,
                                                         const ChunkRef& chunk, bool& fetched,
                                                         std::stop_token stop) const {
  // A chunk an earlier file of this build holds is read back from there once that file is whole.
  if (const auto found = write.Holders.find(chunk.Sha256); found != write.Holders.end()) {
    for (const std::size_t holder : found->second) {
      if (holder >= k) break;
      if (!write.Writers->WaitFor(holder)) continue;
      ChunkIndex written;
      written.AddInstalled(write.Partial.Path(), {write.Files[holder]});
      if (std::optional<std::vector<std::uint8_t>> bytes = written.TryRead(chunk.Sha256, chunk.Size)) return *bytes;
    }
  }
  base::ThrowIfStopped(stop);
  fetched = true;
  return FetchChunk(chunk.Sha256, chunk.Size, std::move(stop));
}

void GameInstaller::WriteFile(const BuildWrite& write, std::size_t k, const FileWriters::Report& report,
                              std::stop_token stop) const {
  const ManifestEntry& entry = write.Files[k];
  const BuildWrite::Plan& plan = write.Plans[k];
  const std::size_t slash = entry.Path.rfind('/');
  const std::string name = slash == std::string::npos ? entry.Path : entry.Path.substr(slash + 1);
  // Each writer reaches its folder through a descriptor of its own.
  const files::Dir parent =
      slash == std::string::npos ? write.Partial.Duplicate() : write.Partial.MakePath(entry.Path.substr(0, slash));
  std::int64_t oldSize = -1;
  if (const std::optional<struct stat> status = parent.Stat(name)) {
    if (S_ISDIR(status->st_mode) || S_ISLNK(status->st_mode)) {
      parent.Remove(name);
    } else if (S_ISREG(status->st_mode)) {
      oldSize = status->st_size;
    }
  }

  // The new file is written beside a partly written one, whose chunks stay readable until the new
  // one is whole. Its name is short whatever the file's, so every name a folder can hold installs.
  const std::string temporaryName = TemporaryName();
  const std::string temporary = parent.PathOf(temporaryName);
  base::UniqueFd file = parent.CreateFile(temporaryName, entry.Exec ? 0755 : 0644);
  std::int64_t writtenBytes = 0;
  try {
    std::vector<std::uint8_t> buffer;
    ChunkSources sources;
    std::optional<ChunkIndex::Location> next;  // the place right after the previous chunk's
    for (std::size_t j = 0; j < entry.Chunks.size(); ++j) {
      const ChunkRef& chunk = entry.Chunks[j];
      bool fetched = false;
      if (plan.Items[j] == BuildWrite::OnDisk) {
        base::ThrowIfStopped(stop);
        bool copied = false;
        const std::optional<std::optional<ChunkIndex::Location>> found = write.Found->Of(chunk.Sha256);
        if (found && *found && !write.InPartial(**found)) {
          // Hashed where it lies by this build a moment ago, in a version that no build writes:
          // copied without hashing it again. The file is checked whole once in place.
          const ChunkIndex::Location& place = **found;
          if (const int from = sources.Open(place.Path); from >= 0) {
            try {
              ChunkCopy::Append(from, place.Offset, chunk.Size, file.Get(), temporary, buffer);
              next = ChunkIndex::Location{place.Path, place.Offset + chunk.Size};
              copied = true;
            } catch (const base::IoError&) {
              // The source changed since (it ended early): back to where the chunk began, and
              // the chunk is looked for again.
              if (::ftruncate(file.Get(), writtenBytes) != 0 ||
                  ::lseek(file.Get(), writtenBytes, SEEK_SET) != writtenBytes) {
                throw;
              }
            }
          }
        }
        const bool foundNowhere = found && !*found;
        const std::vector<ChunkIndex::Location>* locations = write.Index.LocationsOf(chunk.Sha256);
        if (!copied && !foundNowhere && locations != nullptr) {
          for (const ChunkIndex::Location* place : PlacesToTry(*locations, next)) {
            const int from = sources.Open(place->Path);
            if (from < 0 || !ChunkCopy::RangeHolds(from, place->Offset, chunk.Size, chunk.Sha256, buffer)) continue;
            ChunkCopy::Append(from, place->Offset, chunk.Size, file.Get(), temporary, buffer);
            next = ChunkIndex::Location{place->Path, place->Offset + chunk.Size};
            copied = true;
            if (!found) write.Found->Note(chunk.Sha256, *place);
            break;
          }
        }
        if (!copied) {
          // No place holds it any longer (damaged since it was indexed): it comes from elsewhere.
          next.reset();
          const std::vector<std::uint8_t> bytes = ReadBackOrFetch(write, k, chunk, fetched, stop);
          base::ThrowIfStopped(stop);
          WriteAll(file.Get(), bytes, temporary);
        }
      } else {
        const std::size_t item = plan.Items[j];
        next.reset();
        ChunkPipeline::Ready ready = write.Pipeline->Take(item);
        struct Release {
          ChunkPipeline& pipeline;
          std::size_t item;
          ~Release() { pipeline.Release(item); }
        } const release{*write.Pipeline, item};
        fetched = ready.Source == ChunkPipeline::From::Fetched;
        if (ready.Source == ChunkPipeline::From::Deferred) ready.Bytes = ReadBackOrFetch(write, k, chunk, fetched, stop);
        base::ThrowIfStopped(stop);
        WriteAll(file.Get(), ready.Bytes, temporary);
      }
      StartWriteBack(file.Get(), writtenBytes, chunk.Size);
      writtenBytes += chunk.Size;
      report({chunk.Size, fetched});
    }
    const int closed = ::close(file.Release());
    if (closed != 0) {
      const int code = errno;
      throw base::IoError::FromErrno("can't close " + temporary, code);
    }
    parent.Rename(temporaryName, parent, name, true);
    write.Placed(k);
  } catch (...) {
    file.Reset();
    // Keep whichever beginning of the file is longer, so the next build reads back what this one
    // already fetched.
    try {
      if (writtenBytes > 0 && writtenBytes >= oldSize) {
        parent.Rename(temporaryName, parent, name, true);
      } else {
        parent.Remove(temporaryName);
      }
    } catch (const base::IoError&) {
      // The temporary stays for the partial folder's next tidy.
    }
    throw;
  }
}

std::string GameInstaller::TemporaryName() { return ".vk-" + base::RandomHex(8) + ".tmp"; }

std::vector<std::string> GameInstaller::Verify(const std::string& folder, const std::vector<ManifestEntry>& entries,
                                               const ProgressReceiver& progress, std::stop_token stop) const {
  FolderCheck check(folder, entries, tuning_.HashThreads, static_cast<bool>(progress), std::move(stop));
  return Verified(check, entries, progress);
}

std::vector<std::string> GameInstaller::Verified(FolderCheck& check, const std::vector<ManifestEntry>& entries,
                                                 const ProgressReceiver& progress) {
  std::int64_t total = 0;
  for (const ManifestEntry& entry : entries) {
    if (!entry.IsSymlink()) total += entry.Size;
  }
  Report(progress, InstallPhase::Verifying, 0, total, 0, std::nullopt, -1);
  std::int64_t done = 0;
  std::vector<std::string> damaged;
  FolderCheck::Hashing hashing;
  if (progress) {
    hashing = [&](std::size_t, std::int64_t hashed) {
      Report(progress, InstallPhase::Verifying, done + hashed, total, 0, std::nullopt, -1);
    };
  }
  check.HandOver(hashing, [&](std::size_t index, const FolderCheck::Result& result) {
    if (!result.Held) damaged.push_back(entries[index].Path);
    if (!entries[index].IsSymlink()) {
      done += entries[index].Size;
      Report(progress, InstallPhase::Verifying, done, total, 0, std::nullopt, -1);
    }
  });
  return damaged;
}

std::vector<std::uint8_t> GameInstaller::FetchChunk(const std::string& sha256, std::int32_t size,
                                                    std::stop_token stop) const {
  if (!source_ || !source_->Downloads) throw NoChannelException();
  return source_->Downloads->BlobAsync(sha256, size, std::move(stop));
}

ChunkIndex GameInstaller::InstalledChunks() const {
  ChunkIndex index;
  for (const std::string& folder : root_.VersionDirs()) {
    if (std::optional<GameRelease> kept = KeptGame(folder)) index.AddInstalled(VersionPath(folder), kept->Files);
  }
  return index;
}

std::optional<GameRelease> GameInstaller::KeptGame(const std::string& folder) const {
  std::optional<Manifest> kept = root_.Kept(folder);
  if (!kept) return std::nullopt;
  const auto found = kept->Platforms.find(options_.Platform);
  if (found == kept->Platforms.end()) return std::nullopt;
  return found->second.Game;
}

std::optional<std::string> GameInstaller::CurrentFolder() const {
  const PointerReading current = root_.TryReadPointer(GameRoot::CurrentPointer);
  if (!current.Ok || !current.Folder) return std::nullopt;
  struct stat status {};
  if (lstat(VersionPath(*current.Folder).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  return current.Folder;
}

std::string GameInstaller::VersionPath(const std::string& folder) const { return root_.Versions() + "/" + folder; }

// ---- repair ----

InstallOutcome GameInstaller::RepairLocked(const ProgressReceiver& progress, std::stop_token stop) {
  try {
    CheckLayout();
    const PointerReading pointer = root_.TryReadPointer(GameRoot::CurrentPointer);
    if (pointer.Ok && pointer.Folder) {
      if (const std::optional<files::Dir> versions = root_.TryLayoutDir("versions")) {
        // A current folder swapped for a link is not checked through it: what it leads to isn't
        // the folder the launcher built.
        const std::optional<struct stat> status = versions->Stat(*pointer.Folder);
        if (status && !S_ISDIR(status->st_mode)) {
          throw base::IoError(files::Dir::NotFollowedText(versions->PathOf(*pointer.Folder)), ELOOP);
        }
      }
    }
  } catch (...) {
    if (std::optional<InstallOutcome> outcome = Classified(std::current_exception())) return *outcome;
    throw;
  }
  const std::optional<std::string> current = CurrentFolder();
  if (!current) {
    track_.Failure = FailureKind::NothingToRepair;
    return Outcome(InstallResult::Failed, "nothing is installed to repair");
  }
  const std::optional<Manifest> kept = root_.Kept(*current);
  const auto found = kept ? kept->Platforms.find(options_.Platform) : decltype(kept->Platforms.end()){};
  if (!kept || found == kept->Platforms.end()) {
    track_.Failure = FailureKind::NoKeptManifest;
    return Outcome(InstallResult::Failed,
                   "the installed version's kept manifest is missing or unreadable, so it can't be checked: Update "
                   "installs it again");
  }
  const GameRelease& release = found->second.Game;
  track_.Channel = kept->Channel;
  track_.Version = release.Version;

  std::optional<std::vector<std::string>> damaged;
  const auto finish = [&](InstallOutcome outcome) {
    outcome.Version = release.Version;
    outcome.Damaged = damaged;
    return outcome;
  };
  try {
    damaged = Verify(VersionPath(*current), release.Files, progress, stop);
    for (std::string& link : VersionFiles::UnlistedLinks(VersionPath(*current), release.Files)) {
      damaged->push_back(std::move(link));
    }
    track_.Damaged = static_cast<std::int32_t>(damaged->size());
    if (damaged->empty()) {
      track_.Verified = ChunkCount(release.Files);
      return finish(Outcome(InstallResult::Verified, std::nullopt));
    }
    if (source_ && source_->Channel != kept->Channel) {
      track_.Failure = FailureKind::OtherChannel;
      return finish(Outcome(InstallResult::Failed,
                            "version " + release.Version + " came from the " + kept->Channel +
                                " channel, not the selected " + source_->Channel + ": select " + kept->Channel +
                                " in Settings to repair it, or update to " + source_->Channel + "'s version"));
    }
    // The files just found intact need no second reading to count what the rebuild fetches; the
    // chunks of those found damaged are read back, or fetched, ahead of the writers.
    Checked checked;
    const std::set<std::string> damagedPaths(damaged->begin(), damaged->end());
    for (const ManifestEntry& entry : release.Files) {
      if (entry.IsSymlink()) continue;
      (damagedPaths.contains(entry.Path) ? checked.Damaged : checked.Intact)
          .insert(VersionPath(*current) + "/" + entry.Path);
    }
    const Built built = BuildAsync(release, kept->Payload, progress, stop, std::move(checked));
    root_.RepairTo(built.Folder, *current);
    track_.Verified = ChunkCount(release.Files);
    TryCleanUp();
    return finish(Outcome(InstallResult::Repaired, std::nullopt));
  } catch (...) {
    if (std::optional<InstallOutcome> outcome = Classified(std::current_exception())) return finish(*outcome);
    throw;
  }
}

// ---- clean-up ----

void GameInstaller::CleanUp() {
  pendingCleanUp_.exchange(1);
  RunPendingCleanUps();
}

void GameInstaller::RunPendingCleanUps() {
  while (pendingCleanUp_.load() == 1) {
    base::FairGate::Permit permit = runLock_.TryAcquire();
    if (!permit) return;  // the run holding the lock cleans up at its end
    TryCleanUp();
  }
}

void GameInstaller::TryCleanUp() {
  pendingCleanUp_.exchange(0);
  try {
    root_.CleanUp(inUse_);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // Clean-up never fails a run; what stays is tried again next time.
  }
}

}  // namespace velkorand::launcher::core::updates
