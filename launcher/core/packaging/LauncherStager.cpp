#include "launcher/core/packaging/LauncherStager.h"

#include <algorithm>
#include <fmt/format.h>

#include "launcher/core/packaging/FileWalk.h"

namespace velkorand::launcher::core::packaging {

LauncherStager::LauncherStager(LauncherLayout layout, std::int32_t runningBuild, LauncherStateFile::Log log,
                               std::optional<std::string> filesFolder, bool maySwap)
    : layout_(std::move(layout)),
      state_(layout_.Folder()),
      runningBuild_(runningBuild),
      log_(std::move(log)),
      filesFolder_(std::move(filesFolder)),
      maySwap_(maySwap) {}

std::unique_ptr<LauncherStager> LauncherStager::For(int os, bool holdsLock, std::optional<std::int32_t> runningBuild,
                                                    std::string_view home, std::string_view localAppData,
                                                    const files::LauncherPaths::Environment& env,
                                                    LauncherStateFile::Log log, bool maySwap,
                                                    const files::Durable& durable) {
  if (!holdsLock || !runningBuild) return nullptr;
  const auto folder = LauncherStateFile::DirectoryFor(os, home, localAppData, env);
  if (!folder) return nullptr;
  if (os == 1) {
    return std::make_unique<LauncherStager>(LauncherLayout(durable, *folder, true), *runningBuild, std::move(log),
                                            "/Applications", maySwap);
  }
  return std::make_unique<LauncherStager>(LauncherLayout(durable, *folder, false), *runningBuild, std::move(log),
                                          std::nullopt, true);
}

std::string LauncherStager::Downloads() const { return files::LauncherPaths::Join('/', layout_.Folder(), {"download"}); }

std::optional<LauncherOutcome> LauncherStager::Decide(const updates::LauncherRelease& release) const {
  const std::int64_t build = release.Build;
  if (build <= runningBuild_ || layout_.ReadPointer("current") == build || layout_.ReadPointer("previous") == build) {
    return LauncherOutcome{LauncherStageResult::None, build, std::nullopt};
  }
  if (build > LauncherLayout::MaxBuild) {
    return LauncherOutcome{LauncherStageResult::Failed, build,
                           fmt::format("launcher build {} is above the largest build number", build)};
  }
  const LauncherStateReading reading = state_.Read();
  if (!reading.Writable()) {
    return LauncherOutcome{LauncherStageResult::Failed, build,
                           "the launcher's state file can't be read (" + reading.Problem.value_or("") + ")"};
  }
  if (std::find(reading.BadBuilds.begin(), reading.BadBuilds.end(), build) != reading.BadBuilds.end()) {
    return LauncherOutcome{LauncherStageResult::Bad, build, fmt::format("launcher build {} is recorded as bad", build)};
  }
  if (layout_.IsStagedAndVerified(build)) return LauncherOutcome{LauncherStageResult::Staged, build, std::nullopt};
  return std::nullopt;
}

void LauncherStager::Unstage(std::int64_t build) {
  std::lock_guard guard(lock_);
  unstagedAbove_ = unstagedAbove_ ? std::min(*unstagedAbove_, build) : build;
  layout_.Unstage(build, runningBuild_);
  const auto names = FileWalk::Names(Downloads());
  if (!names) return;
  for (const std::string& name : *names) {
    const auto staged = LauncherLayout::ParseBuild(name);
    if (staged && *staged > build) LauncherLayout::Remove(files::LauncherPaths::Join('/', Downloads(), {name}));
  }
}

std::pair<bool, std::optional<std::int64_t>> LauncherStager::TakeUnstagedAbove() {
  std::lock_guard guard(lock_);
  std::pair<bool, std::optional<std::int64_t>> taken{unstagedAbove_.has_value(), unstagedAbove_};
  unstagedAbove_.reset();
  return taken;
}

}  // namespace velkorand::launcher::core::packaging
