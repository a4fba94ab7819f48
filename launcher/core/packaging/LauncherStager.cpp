/*
 * Brings a released launcher build onto disk as a staged build, reusing bytes the machine already
 * has. StageAsync first withdraws builds above the release and asks Decide whether there is
 * anything to do; then it prepares a download folder, fills it, and hands it to LauncherLayout to
 * be put in place. A failure after that leaves the download folder behind, and the next attempt
 * for the same build keeps the files that still verify. Only the mark set by Unstage is shared
 * between threads, under lock_.
 */
#include "launcher/core/packaging/LauncherStager.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <set>

#include "launcher/core/base/ShownText.h"
#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/updates/ChunkIndex.h"
#include "launcher/core/updates/Staging.h"
#include "launcher/core/updates/VersionFiles.h"

#include "launcher/core/packaging/FileWalk.h"
#include "launcher/core/updates/GameRoot.h"

namespace velkorand::launcher::core::packaging {

// The state file lives in the layout's folder. The parameter has been moved from by then, so the
// folder is read from the member, which must be declared before state_.
LauncherStager::LauncherStager(LauncherLayout layout, std::int32_t runningBuild, LauncherStateFile::Log log,
                               std::optional<std::string> filesFolder, bool maySwap)
    : layout_(std::move(layout)),
      state_(layout_.Folder()),
      runningBuild_(runningBuild),
      log_(std::move(log)),
      filesFolder_(std::move(filesFolder)),
      maySwap_(maySwap) {}

// Gives null without the lock, a running build or a folder, so callers must expect to have no
// stager. On macOS the files under /Applications serve as a source of chunks; elsewhere the
// pointed builds do, and maySwap is ignored in favour of true.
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

// Answers the cases that need no download; an empty result means go on. The order matters: a build
// recorded as bad is answered as Bad even if it is already staged and intact, and an unreadable
// state file fails the stage because bad builds couldn't be recognised.
std::optional<LauncherOutcome> LauncherStager::Decide(const updates::LauncherRelease& release) const {
  const std::int64_t build = release.Build;
  // With build 12 running, releases 11 and 12 both give None.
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

namespace {

std::string ParentOf(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos || cut == 0 ? "/" : path.substr(0, cut);
}

// One file of the download, written chunk by chunk from the disk where a chunk is already held
// and from the fetcher otherwise; reports each chunk as it is appended.
void WriteFile(const std::string& path, const updates::ManifestEntry& entry, const updates::ChunkIndex& index,
               const LauncherStager::ChunkFetcher& fetch, std::stop_token stop,
               const std::function<void(std::int64_t bytes, bool fetched)>& appended) {
  // Clearing the path first lets the exclusive open below succeed. That open creates a new file or
  // fails, and never writes through a link.
  updates::GameRoot::TryDelete(path);
  LauncherLayout::CreateDurably(ParentOf(path));
  const mode_t mode = entry.Exec ? 0755 : 0644;
  base::UniqueFd file = base::UniqueFd::Open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  // The umask can narrow the mode given to open: 0755 under a umask of 077 becomes 0700. Setting
  // it on the descriptor restores the intended bits.
  if (::fchmod(file.Get(), mode) != 0) {
    const int code = errno;
    throw base::IoError::FromErrno("can't set the permissions of " + path, code);
  }
  for (const updates::ChunkRef& chunk : entry.Chunks) {
    // Cancelling takes effect between chunks and leaves a partial file, which the next attempt
    // finds incomplete and writes again.
    if (stop.stop_requested()) throw base::Cancelled();
    std::optional<std::vector<std::uint8_t>> bytes = index.TryRead(chunk.Sha256, chunk.Size);
    // Noted before the fetch fills bytes, since afterwards both sources look the same.
    const bool fetched = !bytes;
    if (fetched) bytes = fetch(chunk.Sha256, chunk.Size, stop);
    base::WriteAll(file.Get(), bytes->data(), bytes->size(), path);
    appended(static_cast<std::int64_t>(bytes->size()), fetched);
  }
  files::Durable::FlushFile(file.Get(), path);
}

}  // namespace

LauncherOutcome LauncherStager::StageAsync(const updates::LauncherRelease& release, const ChunkFetcher& fetch,
                                           const Progress& progress, std::stop_token stop) {
  // Runs before the decision, so builds above the release are withdrawn even when the release
  // itself needs no work.
  Unstage(release.Build);
  if (const auto outcome = Decide(release)) {
    // A decided release has no use for a partial download.
    updates::GameRoot::TryDelete(Downloads());
    // macOS has no pointers, so with two empty arguments every staged build is removed: the
    // running one is already as new as the release.
    if (layout_.IsMacOs() && outcome->Result == LauncherStageResult::None) layout_.CleanUp(std::nullopt, std::nullopt);
    return *outcome;
  }
  const std::int64_t build = release.Build;
  if (!layout_.IsMacOs()) {
    for (const updates::ManifestEntry& entry : release.Files) {
      // Stage takes a flat list of plain files and has no way to carry a link, so the release is
      // refused before anything is downloaded.
      if (entry.IsSymlink()) throw base::IoError(fmt::format("launcher build {} lists a symlink, {}", build, base::ShownText::Escaped(entry.Path)));
    }
  }
  layout_.CheckFolder();
  const std::string folder = PrepareDownload(build, release.Files);
  Download(folder, release.Files, fetch, progress, stop);
  if (layout_.IsMacOs()) {
    layout_.StageTree(build, folder, release.Files, release.Launch);
  } else {
    std::vector<PackageFile> files;
    for (const updates::ManifestEntry& entry : release.Files) {
      const std::string path = folder + "/" + entry.Path;
      // The file is opened only when the layout asks for it, so a large release doesn't hold all
      // its descriptors at once. The path is captured by value because it ends with this loop
      // turn.
      files.push_back({entry.Path, [path] { return base::UniqueFd::Open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW); },
                       entry.Exec});
    }
    layout_.Stage(build, files);
  }
  updates::GameRoot::TryDelete(Downloads());
  // Keeps the new build, the running one and the pointed ones; older staged builds go.
  layout_.CleanUp(build, runningBuild_);
  if (log_) {
    log_(fmt::format("[LAUNCHER] staged launcher build {}{}", build,
                     maySwap_ ? "; the entry program switches to it at the next start" : "; this launcher can't swap it in"));
  }
  return LauncherOutcome{LauncherStageResult::Staged, build, std::nullopt};
}

std::string LauncherStager::PrepareDownload(std::int64_t build, const std::vector<updates::ManifestEntry>& files) const {
  const std::string folder = files::LauncherPaths::Join('/', Downloads(), {std::to_string(build)});
  LauncherLayout::CreateDurably(folder);
  // Downloads of other builds are dropped, while this build's folder stays so that an interrupted
  // download can continue.
  if (const auto names = FileWalk::Names(Downloads())) {
    for (const std::string& name : *names) {
      if (name != std::to_string(build)) updates::GameRoot::TryDelete(files::LauncherPaths::Join('/', Downloads(), {name}));
    }
  }
  updates::Staging::RemoveStrays(folder, files);
  return folder;
}

// Fills the folder in three passes: index the chunks already on disk, write the regular files that
// don't verify yet, then create the links. Say 100 bytes in all, 40 held and 60 missing in two
// chunks of 30, one of them on disk. After the count, progress is (0, 100, 0, 30), then (40, 100,
// 0, 30), (70, 100, 0, 30) and (100, 100, 30, 30).
void LauncherStager::Download(const std::string& folder, const std::vector<updates::ManifestEntry>& files,
                              const ChunkFetcher& fetch, const Progress& progress, std::stop_token stop) const {
  auto report = [&progress](std::int64_t done, std::int64_t total, std::int64_t fetched, std::int64_t toFetch) {
    if (progress) progress(done, total, fetched, toFetch);
  };
  updates::ChunkIndex index;
  std::vector<std::string> kept;
  if (layout_.IsMacOs()) {
    if (filesFolder_) kept.push_back(*filesFolder_);
  } else {
    std::set<std::int32_t> pointed;
    for (std::string_view pointer : {"current", "previous"}) {
      const auto named = layout_.ReadPointer(pointer);
      // Both pointers can name the same build; the set keeps its folder from being indexed twice.
      if (named && pointed.insert(*named).second) kept.push_back(layout_.BuildDir(*named));
    }
  }
  std::vector<updates::ManifestEntry> regular;
  for (const updates::ManifestEntry& entry : files) {
    if (!entry.IsSymlink()) regular.push_back(entry);
  }
  for (const std::string& keptFolder : kept) {
    std::vector<updates::ManifestEntry> present;
    for (const updates::ManifestEntry& entry : regular) {
      // Only files that exist are offered to the index, as an installed build may lack files the
      // new release adds.
      if (FileWalk::Exists(keptFolder + "/" + entry.Path)) present.push_back(entry);
    }
    index.AddInstalled(keptFolder, present);
  }

  std::int64_t total = 0;
  std::vector<bool> held;
  std::vector<updates::ManifestEntry> heldEntries;
  std::vector<updates::ManifestEntry> missing;
  for (const updates::ManifestEntry& entry : regular) {
    total += entry.Size;
    // held runs parallel to regular, so the writing loop can look up each file by its position.
    held.push_back(updates::VersionFiles::Holds(folder, entry));
    (held.back() ? heldEntries : missing).push_back(entry);
  }
  // Files kept from an earlier attempt are chunk sources too.
  index.AddInstalled(folder, heldEntries);

  // The -1 says that the amount to fetch isn't known yet, which lets a caller show the total
  // before the count is done.
  report(0, total, 0, -1);
  const std::int64_t toFetch = index.BytesToFetch(missing, false, {});
  report(0, total, 0, toFetch);

  std::int64_t done = 0;
  std::int64_t fetched = 0;
  for (std::size_t i = 0; i < regular.size(); ++i) {
    const updates::ManifestEntry& entry = regular[i];
    if (!held[i]) {
      const std::string path = folder + "/" + entry.Path;
      std::int64_t written = 0;
      WriteFile(path, entry, index, fetch, stop, [&](std::int64_t bytes, bool wasFetched) {
        written += bytes;
        if (wasFetched) fetched += bytes;
        report(done + written, total, fetched, toFetch);
      });
      // Checks the file as it now stands on disk, so a bad chunk from any source stops the stage
      // here.
      if (!updates::VersionFiles::Holds(folder, entry)) {
        throw base::IoError(path + " failed verification after it was written");
      }
      // A verified file becomes a source for the files after it, so a chunk they share needn't be
      // fetched again.
      index.AddInstalled(folder, {entry});
    }
    done += entry.Size;
    report(done, total, fetched, toFetch);
  }
  for (const updates::ManifestEntry& entry : files) {
    if (entry.IsSymlink()) updates::Staging::Link(folder, entry);
  }
  // Comes after the links, so that their directory entries are flushed as well before the folder
  // is staged.
  updates::Staging::FlushDirectories(folder);
}

void LauncherStager::Unstage(std::int64_t build) {
  {
    // Only the mark is guarded: the UI thread takes it, and must not wait while builds are deleted.
    std::lock_guard guard(lock_);
    // Keeps the lowest build until the mark is taken: 14, then 12, then 15 leaves 12, which covers
    // all three calls.
    unstagedAbove_ = unstagedAbove_ ? std::min(*unstagedAbove_, build) : build;
  }
  layout_.Unstage(build, runningBuild_);
  const auto names = FileWalk::Names(Downloads());
  if (!names) return;
  for (const std::string& name : *names) {
    const auto staged = LauncherLayout::ParseBuild(name);
    // Only downloads above the build go. Its own may be resumed, and names that aren't build
    // numbers are left alone.
    if (staged && *staged > build) updates::GameRoot::TryDelete(files::LauncherPaths::Join('/', Downloads(), {name}));
  }
}

// Reads and clears the mark under one lock, so each mark is handed out once and one set meanwhile
// isn't lost.
std::pair<bool, std::optional<std::int64_t>> LauncherStager::TakeUnstagedAbove() {
  std::lock_guard guard(lock_);
  std::pair<bool, std::optional<std::int64_t>> taken{unstagedAbove_.has_value(), unstagedAbove_};
  unstagedAbove_.reset();
  return taken;
}

}  // namespace velkorand::launcher::core::packaging
