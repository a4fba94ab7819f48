#pragma once
// The install engine as the install flow drives it: check whether the selected channel offers
// another release, install or update the game, repair the installed version, and stage the
// launcher build a manifest asks for. Every run ends in an InstallOutcome carrying the facts the
// install reports send; expected failures are outcomes, never exceptions. A stopped run raises
// InstallStoppedException. The game installer implements it, and so do the scripted engines.
//
// Runs block their worker thread (never the UI thread); progress reports come on whatever thread
// the run is on. The values of the enumerations reach the install reports and stay fixed.
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "launcher/core/updates/LauncherOutcome.h"
#include "launcher/core/updates/ManifestRefusedException.h"
#include "launcher/core/updates/TrustedKey.h"

namespace velkorand::launcher::core::updates {

enum class InstallResult : std::int32_t {
  UpToDate = 0,            // the installed version already is the channel's release
  Installed = 1,           // the release was installed and made current
  Offline = 2,             // the downloads service can't be reached
  NeedsCredential = 3,     // no download credential was accepted
  Refused = 4,             // the manifest was refused
  LauncherTooOld = 5,      // this launcher's build is below the platform's minimum
  NoBuildForPlatform = 6,  // the manifest has no release for this platform
  Failed = 7,              // chunks, files or the disk failed, or a repair can't be done
  UpdateAvailable = 8,     // a check found another release than the installed one
  NoChannel = 9,           // no channel is selected
  ChannelUnavailable = 10, // the channel is not granted, or refused even with a new credential
  ChannelReselected = 11,  // the channel was refused and the account's channels were read again
  Verified = 12,           // a repair found every file intact
  Repaired = 13,           // a repair rebuilt the damaged version
};

enum class RunKind : std::int32_t { Install = 0, Update = 1, Repair = 2, Check = 3 };

enum class FailureKind : std::int32_t {
  None = 0,
  ChunkRefused = 1,
  ChunkCorrupt = 2,
  FileMismatch = 3,
  DiskFull = 4,
  DiskError = 5,
  NothingToRepair = 6,
  NoKeptManifest = 7,
  OtherChannel = 8,
  LauncherStaged = 9,
  LauncherDownloadFailed = 10,
  NoLauncherUpdate = 11,
};

enum class InstallPhase : std::int32_t { Downloading = 0, Verifying = 1, Launcher = 2 };

struct InstallStats {
  std::int64_t Chunks = 0;      // chunks of the installed release
  std::int64_t Downloaded = 0;  // chunks downloaded
  std::int64_t Bytes = 0;       // bytes downloaded

  bool operator==(const InstallStats&) const = default;
};

struct InstallProgress {
  InstallPhase Phase = InstallPhase::Downloading;
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  std::int64_t Fetched = 0;  // bytes downloaded so far
  std::optional<std::string> Reason;
  std::int64_t ToFetch = 0;  // bytes the build expects to download; -1 in Verifying reports

  bool operator==(const InstallProgress&) const = default;
};

struct InstallOptions {
  std::string Platform;  // this computer's platform id, or "unsupported"
  std::int64_t LauncherBuild = 0;
  std::vector<TrustedKey> Trusted;
};

// What a run did, as the install reports send it.
struct RunFacts {
  RunKind Run = RunKind::Install;
  std::optional<std::string> Platform;
  std::optional<std::string> Channel;
  std::optional<std::string> Version;
  std::optional<std::string> FromVersion;
  std::int64_t Downloaded = 0;
  std::int64_t Bytes = 0;
  std::optional<std::int64_t> Verified;
  std::optional<std::int64_t> Checked;
  std::optional<std::int32_t> Damaged;
  FailureKind Failure = FailureKind::None;
  std::optional<ManifestRefusal> Refusal;

  bool operator==(const RunFacts&) const = default;
};

struct InstallOutcome {
  InstallResult Result = InstallResult::UpToDate;
  std::optional<std::string> Current;  // the "current" folder when the outcome was made
  std::optional<std::string> Reason;
  bool PossibleTampering = false;
  std::optional<std::string> Version;  // the game version the run aimed at
  std::optional<std::vector<std::string>> Damaged;
  std::optional<std::int64_t> LauncherStaged;
  std::optional<std::int64_t> LauncherOffered;
  std::optional<InstallStats> Stats;
  std::optional<RunFacts> Facts;

  bool operator==(const InstallOutcome&) const = default;
};

class IGameInstall {
 public:
  using ProgressReceiver = std::function<void(const InstallProgress& progress)>;

  virtual ~IGameInstall() = default;

  // The stager's unstaged-above mark, taken and cleared; (false, 0) without a stager.
  virtual std::pair<bool, std::int64_t> TakeLauncherUnstagedAbove() { return {false, 0}; }
  virtual LauncherOutcome StageLauncherAsync(std::stop_token) { return {}; }

  // An update when nothing is installed is the first install. `progress` may be empty.
  virtual InstallOutcome UpdateAsync(const ProgressReceiver& progress, std::stop_token stop) = 0;
  virtual InstallOutcome CheckAsync(const ProgressReceiver& progress, std::stop_token stop) = 0;
  virtual InstallOutcome RepairAsync(const ProgressReceiver& progress, std::stop_token stop) = 0;
};

}  // namespace velkorand::launcher::core::updates
