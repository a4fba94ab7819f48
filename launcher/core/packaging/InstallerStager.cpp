/*
 * Forwards the installer's calls to the shared LauncherStager, which must not be null, and adds no
 * decisions of its own. A minimum goes past the stager to its state file, with log_ passed along.
 */
#include "launcher/core/packaging/InstallerStager.h"

namespace velkorand::launcher::core::packaging {

InstallerStager::InstallerStager(std::shared_ptr<LauncherStager> stager, LauncherStateFile::Log log)
    : stager_(std::move(stager)), log_(std::move(log)) {}

bool InstallerStager::MaySwap() const { return stager_->MaySwap(); }

void InstallerStager::RecordMinimum(std::int64_t minimum) { stager_->State().RecordMinimum(minimum, log_); }

void InstallerStager::Unstage(std::int64_t build) { stager_->Unstage(build); }

std::pair<bool, std::int64_t> InstallerStager::TakeUnstagedAbove() {
  const auto [taken, build] = stager_->TakeUnstagedAbove();
  // Without a mark the pair is {false, 0}, so the number counts only when the first value is true.
  return {taken, build.value_or(0)};
}

LauncherOutcome InstallerStager::StageAsync(const updates::LauncherRelease& release, const ChunkFetcher& fetch,
                                            const Progress& progress, std::stop_token stop) {
  return stager_->StageAsync(release, fetch, progress, std::move(stop));
}

}  // namespace velkorand::launcher::core::packaging
