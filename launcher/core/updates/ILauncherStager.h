#pragma once
// What the game installer needs of the launcher build stager: the minimum build a manifest asks
// for goes to the launcher state file, builds above a bound are unstaged, and a manifest's launcher
// build is staged from chunks on disk and chunks the installer fetches. The installer calls every
// operation on its run's worker thread, one run at a time; TakeUnstagedAbove may come from the UI
// thread, so implementations guard the mark themselves.
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "launcher/core/updates/LauncherOutcome.h"
#include "launcher/core/updates/Manifest.h"

namespace velkorand::launcher::core::updates {

class ILauncherStager {
 public:
  // One chunk's plain bytes, checked against its SHA-256; throws on failure, base::Cancelled on a
  // stop.
  using ChunkFetcher =
      std::function<std::vector<std::uint8_t>(const std::string& sha256, std::int32_t size, std::stop_token stop)>;
  // (done bytes, total bytes, fetched bytes, bytes to fetch or -1 while that isn't known yet)
  using Progress =
      std::function<void(std::int64_t done, std::int64_t total, std::int64_t fetched, std::int64_t toFetch)>;

  virtual ~ILauncherStager() = default;

  // Whether a staged build may be swapped in by this launcher.
  virtual bool MaySwap() const = 0;
  // Records a manifest's minimum launcher build in the launcher state file.
  virtual void RecordMinimum(std::int64_t minimum) = 0;
  // Removes staged builds above `build` and remembers the lowest such bound until it is taken.
  virtual void Unstage(std::int64_t build) = 0;
  // The remembered bound, taken and cleared; (false, 0) when there is none.
  virtual std::pair<bool, std::int64_t> TakeUnstagedAbove() = 0;
  // Stages the release's build, or answers why nothing needs staging. Refusals, I/O errors, a failed
  // chunk and base::Cancelled pass to the caller.
  virtual LauncherOutcome StageAsync(const LauncherRelease& release, const ChunkFetcher& fetch,
                                     const Progress& progress, std::stop_token stop) = 0;
};

}  // namespace velkorand::launcher::core::updates
