#pragma once
// Decides whether the launcher build a game manifest names must be staged, and stages it beside
// the running build. Only the holder of the single-instance lock gets one. The game installer runs
// its decisions and stages on its worker, one at a time; the unstaged-above mark is set there and
// taken from the UI thread under the stager's own lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/packaging/LauncherLayout.h"
#include "launcher/core/packaging/LauncherStateFile.h"
#include "launcher/core/updates/LauncherOutcome.h"
#include "launcher/core/updates/Manifest.h"

namespace velkorand::launcher::core::packaging {

// The game installer hands the outcome on, so it is defined beside the installer.
using updates::LauncherOutcome;
using updates::LauncherStageResult;

class LauncherStager {
 public:
  // Fetches one chunk's plain bytes, checked against its hash; throws on failure or a stop.
  using ChunkFetcher = std::function<std::vector<std::uint8_t>(const std::string& sha256, std::int32_t size,
                                                               std::stop_token stop)>;
  // (done bytes, total bytes, fetched bytes, bytes to fetch, or -1 while that isn't known yet)
  using Progress = std::function<void(std::int64_t done, std::int64_t total, std::int64_t fetched, std::int64_t toFetch)>;

  LauncherStager(LauncherLayout layout, std::int32_t runningBuild, LauncherStateFile::Log log,
                 std::optional<std::string> filesFolder, bool maySwap);

  // None without the lock, without a running build, or without a launcher state folder.
  static std::unique_ptr<LauncherStager> For(int os, bool holdsLock, std::optional<std::int32_t> runningBuild,
                                             std::string_view home, std::string_view localAppData,
                                             const files::LauncherPaths::Environment& env, LauncherStateFile::Log log,
                                             bool maySwap, const files::Durable& durable = files::Durable::Default());

  const LauncherLayout& Layout() const { return layout_; }
  const LauncherStateFile& State() const { return state_; }
  std::int32_t RunningBuild() const { return runningBuild_; }
  const std::optional<std::string>& FilesFolder() const { return filesFolder_; }
  bool MaySwap() const { return maySwap_; }
  // The folder's "download" area.
  std::string Downloads() const;

  // The outcome when the release needs no download, or none when it must be downloaded and staged.
  std::optional<LauncherOutcome> Decide(const updates::LauncherRelease& release) const;

  // Stages the release's build beside the running one from chunks on disk and fetched chunks, or
  // answers the decision's outcome. Refusals, I/O errors, a failed chunk and base::Cancelled pass
  // to the caller; what they leave behind is cleaned by a later stage. Worker thread only.
  LauncherOutcome StageAsync(const updates::LauncherRelease& release, const ChunkFetcher& fetch,
                             const Progress& progress, std::stop_token stop);

  // Removes staged builds above `build` and remembers the lowest such bound until it is taken.
  void Unstage(std::int64_t build);
  std::pair<bool, std::optional<std::int64_t>> TakeUnstagedAbove();

 private:
  std::string PrepareDownload(std::int64_t build, const std::vector<updates::ManifestEntry>& files) const;
  void Download(const std::string& folder, const std::vector<updates::ManifestEntry>& files, const ChunkFetcher& fetch,
                const Progress& progress, std::stop_token stop) const;

  LauncherLayout layout_;
  LauncherStateFile state_;
  std::int32_t runningBuild_;
  LauncherStateFile::Log log_;
  std::optional<std::string> filesFolder_;
  bool maySwap_;

  std::mutex lock_;
  std::optional<std::int64_t> unstagedAbove_;
};

}  // namespace velkorand::launcher::core::packaging
