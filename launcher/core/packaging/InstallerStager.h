#pragma once
// The launcher build stager as the game installer sees it: the installer's small view of staging,
// answered by the one LauncherStager of this process and its launcher state file. Called on the
// installer's run thread; TakeUnstagedAbove also from the UI thread, under the stager's own lock.
#include <cstdint>
#include <memory>
#include <utility>

#include "launcher/core/packaging/LauncherStager.h"
#include "launcher/core/packaging/LauncherStateFile.h"
#include "launcher/core/updates/ILauncherStager.h"

namespace velkorand::launcher::core::packaging {

class InstallerStager final : public updates::ILauncherStager {
 public:
  // `log` takes the state file's lines when a minimum can't be recorded.
  InstallerStager(std::shared_ptr<LauncherStager> stager, LauncherStateFile::Log log);

  bool MaySwap() const override;
  void RecordMinimum(std::int64_t minimum) override;
  void Unstage(std::int64_t build) override;
  std::pair<bool, std::int64_t> TakeUnstagedAbove() override;
  LauncherOutcome StageAsync(const updates::LauncherRelease& release, const ChunkFetcher& fetch,
                             const Progress& progress, std::stop_token stop) override;

 private:
  std::shared_ptr<LauncherStager> stager_;
  LauncherStateFile::Log log_;
};

}  // namespace velkorand::launcher::core::packaging
