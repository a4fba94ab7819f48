#pragma once
// The install engine: checks whether the selected channel offers another game release, installs or
// updates the game, repairs the installed version, and stages the launcher build a manifest asks
// for. An update fetches and accepts the channel's signed manifest, builds this computer's release
// in a partial folder from chunks already on disk and downloaded chunks, verifies it, switches
// "current" to it and cleans up old versions; a repair verifies the current version against its
// kept manifest and rebuilds it when damaged.
//
// One instance per process. Runs block their worker thread (never the UI thread) and are
// serialised by the run lock: a second run waits, cancellably, for the first. A build overlaps its
// work: chunks are read back or fetched, inflated and hashed on several threads within a window of
// bytes; several files are written at once, each in chunk order, and a file that one installed
// file holds whole is copied from it in the kernel, chunk by chunk once each chunk's hash is
// checked where it lies; files are hashed in parallel, and the bytes to fetch are counted while
// the writers start (a file a repair has just found intact is not read again to count, only when
// its chunks are taken). Reports are made in entry order on the run's thread as the work happens,
// so what is reported is what a build of one chunk after the other would report. Nothing of the
// new version is flushed file by file on a writer: each chunk is handed to the disk as it is
// appended, and the whole tree is forced to the disk once, on a pool of threads, while it is
// verified and before it is moved into place and made current; the former version is only ever
// read. CleanUp may be called from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "launcher/core/base/FairGate.h"
#include "launcher/core/files/Dir.h"
#include "launcher/core/updates/ChunkIndex.h"
#include "launcher/core/updates/FileWriters.h"
#include "launcher/core/updates/FolderCheck.h"
#include "launcher/core/updates/GameRoot.h"
#include "launcher/core/updates/IGameInstall.h"
#include "launcher/core/updates/ILauncherStager.h"
#include "launcher/core/updates/InstallSource.h"
#include "launcher/core/updates/Manifest.h"
#include "launcher/core/updates/SequenceStore.h"

namespace velkorand::launcher::core::updates {

class ChunkPipeline;

class GameInstaller final : public IGameInstall {
 public:
  using SourceFunction = std::function<std::optional<InstallSource>()>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // How much of a build runs at once. The window bounds the chunk bytes held ahead of the writer.
  // Hashing is bound by the processors; a flush mostly waits for the disk, which serves several
  // at once and joins them into one journal commit.
  struct Tuning {
    // The processors this process may run on, at least one.
    static int Processors();

    std::int64_t WindowBytes = 64 * 1024 * 1024;
    int FetchThreads = 8;
    int HashThreads = Processors();
    int WriteThreads = Processors();          // files written at once
    int FlushThreads = 2 * Processors();      // files forced to the disk at once before the switch
  };

  // What the current run did, as its facts will say; the platform joins them at the end.
  struct Track : RunFacts {
    RunFacts Facts(const std::string& platform) const;
  };

  // No stager: this process stages no launcher builds.
  GameInstaller(GameRoot root, SourceFunction source, std::shared_ptr<SequenceStore> sequences, InstallOptions options,
                Clock clock, GameRoot::InUse inUse, std::shared_ptr<ILauncherStager> stager, Tuning tuning);
  GameInstaller(GameRoot root, SourceFunction source, std::shared_ptr<SequenceStore> sequences, InstallOptions options,
                Clock clock, GameRoot::InUse inUse, std::shared_ptr<ILauncherStager> stager = nullptr)
      : GameInstaller(std::move(root), std::move(source), std::move(sequences), std::move(options), std::move(clock),
                      std::move(inUse), std::move(stager), Tuning{}) {}
  GameInstaller(const GameInstaller&) = delete;
  GameInstaller& operator=(const GameInstaller&) = delete;

  std::pair<bool, std::int64_t> TakeLauncherUnstagedAbove() override;
  LauncherOutcome StageLauncherAsync(std::stop_token stop) override;
  InstallOutcome UpdateAsync(const ProgressReceiver& progress, std::stop_token stop) override;
  InstallOutcome CheckAsync(const ProgressReceiver& progress, std::stop_token stop) override;
  InstallOutcome RepairAsync(const ProgressReceiver& progress, std::stop_token stop) override;

  // Asks for a clean-up of the game root: at once when no run holds the lock, else at the end of
  // the run that does. The handler of the game runner's Exited event.
  void CleanUp();

  const GameRoot& Root() const noexcept { return root_; }
  const InstallOptions& Options() const noexcept { return options_; }

 private:
  using Operation = std::function<InstallOutcome(const ProgressReceiver& progress, std::stop_token stop)>;

  struct Built {
    std::string Folder;
    std::int64_t Chunks = 0;
    std::int64_t Downloaded = 0;
    std::int64_t Bytes = 0;
  };
  struct Wanted {
    std::optional<InstallOutcome> Early;
    PlatformRelease Release;
  };
  struct BuildProgress;

  InstallOutcome LockedAsync(std::optional<RunKind> kind, const Operation& operation,
                             const ProgressReceiver& progress, std::stop_token stop);
  void EndRun(base::FairGate::Permit& permit);
  Track Begin(std::optional<RunKind> kind) const;
  InstallOutcome Guarded(const std::function<InstallOutcome()>& operation);
  std::optional<InstallOutcome> Classified(const std::exception_ptr& error);
  InstallOutcome Outcome(InstallResult result, std::optional<std::string> reason, bool tampering = false) const;

  Manifest FetchAsync(std::stop_token stop);
  Wanted WantedAsync(const ProgressReceiver& progress, std::stop_token stop);
  InstallOutcome BelowMinimumAsync(const PlatformRelease& release, const ProgressReceiver& progress,
                                   std::stop_token stop);
  LauncherOutcome StageAsync(const LauncherRelease& release, const ILauncherStager::Progress& progress,
                             std::stop_token stop);

  InstallOutcome CheckLocked(const ProgressReceiver& progress, std::stop_token stop);
  InstallOutcome UpdateLocked(const ProgressReceiver& progress, std::stop_token stop);
  InstallOutcome InstallAsync(const GameRelease& release, std::span<const std::uint8_t> payload,
                              const ProgressReceiver& progress, std::stop_token stop);
  InstallOutcome RepairLocked(const ProgressReceiver& progress, std::stop_token stop);
  // Throws base::IoError when "versions" or "manifests" is a link or not a folder.
  void CheckLayout() const;

  // What this run has just found of installed files, by full path.
  struct Checked {
    std::set<std::string> Intact;
    std::set<std::string> Damaged;
  };
  Built BuildAsync(const GameRelease& release, std::span<const std::uint8_t> payload, const ProgressReceiver& progress,
                   std::stop_token stop, Checked checked = {});
  struct BuildWrite;
  // One file of a build, on a writer's thread: chunks copied from an installed file, read back or
  // fetched, reported as each is appended.
  void WriteFile(const BuildWrite& write, std::size_t k, const FileWriters::Report& report,
                 std::stop_token stop) const;
  std::vector<std::uint8_t> ReadBackOrFetch(const BuildWrite& write, std::size_t k, const ChunkRef& chunk,
                                            bool& fetched, std::stop_token stop) const;
  // ".vk-" + 16 lower-case hex + ".tmp": a build's own temporaries, which the next build's tidying
  // removes as names the release doesn't list.
  static std::string TemporaryName();
  std::vector<std::string> Verify(const std::string& folder, const std::vector<ManifestEntry>& entries,
                                  const ProgressReceiver& progress, std::stop_token stop) const;
  // The damaged paths among a check's results, reporting as Verify does.
  static std::vector<std::string> Verified(FolderCheck& check, const std::vector<ManifestEntry>& entries,
                                           const ProgressReceiver& progress);

  std::vector<std::uint8_t> FetchChunk(const std::string& sha256, std::int32_t size, std::stop_token stop) const;
  ChunkIndex InstalledChunks() const;
  std::optional<std::string> FindInstalled(const GameRelease& release, const std::optional<std::string>& current,
                                           std::span<const std::uint8_t> payload) const;
  std::optional<GameRelease> KeptGame(const std::string& folder) const;
  std::optional<std::string> CurrentFolder() const;
  std::string VersionPath(const std::string& folder) const;

  void TryCleanUp();
  void RunPendingCleanUps();

  GameRoot root_;
  SourceFunction sourceFunction_;
  std::shared_ptr<SequenceStore> sequences_;
  InstallOptions options_;
  Clock clock_;
  GameRoot::InUse inUse_;
  std::shared_ptr<ILauncherStager> stager_;
  Tuning tuning_;

  base::FairGate runLock_;
  // Of the run holding the lock; replaced at the next run's start.
  std::optional<InstallSource> source_;
  Track track_;
  std::vector<std::uint8_t> payload_;
  std::atomic<int> pendingCleanUp_{0};
};

}  // namespace velkorand::launcher::core::updates
