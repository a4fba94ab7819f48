/*
 * Keeps staged builds on disk so that an interruption at any step leaves either a build that
 * matches its file list or one that doesn't count as staged. Staging removes the old list,
 * prepares the new files and list, and lets ReplaceWith rename the folder into place; the readers
 * then accept a build only if BuildFileList::Matches agrees. Clean-up and unstaging work from
 * names alone: OwnBuild tells which entries belong to a build, and the pointers and the running
 * build tell which must stay. Both open the folders without following links and delete through
 * those handles.
 */
#include "launcher/core/packaging/LauncherLayout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

#include <fmt/format.h>

#include "launcher/core/base/IoError.h"
#include "launcher/core/files/Dir.h"
#include "launcher/core/packaging/BuildFileList.h"
#include "launcher/core/packaging/BuildFiles.h"
#include "launcher/core/packaging/FileWalk.h"
#include "launcher/core/updates/GameRoot.h"
#include "launcher/core/updates/ManifestRules.h"

namespace velkorand::launcher::core::packaging {

namespace {

// CleanUp picks these by index, so a new pointer has to be added there too.
constexpr std::string_view Pointers[] = {"current", "previous"};
constexpr std::string_view Suffixes[] = {"~partial", "~replaced", ".files"};

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".". The roots "/" and
// "." give themselves, which is what ends the recursion in CreateDurably.
std::string Parent(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

void LeftAlone(const std::string& path, const std::string& why) {
  std::clog << "[LAUNCHER] " << path << " is left alone: " << why << "\n";
}

// The launcher folder, opened without following a link at it: the builds in a folder that leads
// elsewhere are not ours to delete. None (with a log line for a link) when it can't be opened.
std::optional<files::Dir> OpenOwnFolder(const std::string& path) {
  std::optional<files::Dir> folder = files::Dir::TryOpenRootNoFollow(path);
  // errno is read straight after the failed open, before another call can change it. A folder that
  // is merely missing gives none without a log line.
  if (!folder && (errno == ELOOP || errno == ENOTDIR)) LeftAlone(path, files::Dir::NotFollowedText(path));
  return folder;
}

// Turns a refusal to open the child into a log line and none, so clean-up and unstaging stop
// quietly instead of failing their caller.
std::optional<files::Dir> OpenChildOf(const files::Dir& parent, const std::string& name) {
  try {
    return parent.TryOpenChild(name);
  } catch (const base::IoError& error) {
    LeftAlone(parent.PathOf(name), error.what());
    return std::nullopt;
  }
}

}  // namespace

LauncherLayout::LauncherLayout(const files::Durable& durable, std::string folder, bool macOs)
    : durable_(durable), folder_(std::move(folder)), buildFolderName_(macOs ? "staged" : "builds"), macOs_(macOs) {}

std::string LauncherLayout::BuildFolder() const { return files::LauncherPaths::Join('/', folder_, {buildFolderName_}); }

// Systems other than 0 and 2 get none. On Linux, XDG_DATA_HOME counts only as an absolute path:
// "/data" gives "/data/velkorand/launcher", while an unset, empty or relative value falls back to
// ".local/share" under the home folder.
std::optional<std::string> LauncherLayout::DirectoryFor(int os, std::string_view home, std::string_view localAppData,
                                                        const files::LauncherPaths::Environment& env) {
  if (os == 0) return files::LauncherPaths::Join('\\', localAppData, {"Programs", "Velkorand"});
  if (os != 2) return std::nullopt;
  const std::optional<std::string> data = env ? env("XDG_DATA_HOME") : std::nullopt;
  const std::string base = data && !data->empty() && data->front() == '/'
                               ? *data
                               : files::LauncherPaths::Join('/', home, {".local", "share"});
  return files::LauncherPaths::Join('/', base, {"velkorand", "launcher"});
}

std::optional<std::int32_t> LauncherLayout::ParseBuild(std::string_view text) {
  // Nine digits at most keep the sum below within 32 bits, since 999,999,999 is under
  // 2,147,483,647. Refusing a leading zero gives each build a single spelling, so "7" is a build
  // and "007" and "0" are not.
  if (text.empty() || text.size() > 9 || text[0] == '0') return std::nullopt;
  std::int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

void LauncherLayout::CheckBuild(std::int64_t build) {
  if (build < 1 || build > MaxBuild) throw BuildOutOfRange(fmt::format("a launcher build is from 1 to {}", MaxBuild));
}

// Takes off one suffix at most: "12~partial" belongs to build 12, but "12.files~partial" leaves
// "12.files", which isn't a number, so it belongs to none.
std::optional<std::int32_t> LauncherLayout::OwnBuild(std::string_view name) {
  for (std::string_view suffix : Suffixes) {
    if (name.ends_with(suffix)) return ParseBuild(name.substr(0, name.size() - suffix.size()));
  }
  return ParseBuild(name);
}

std::string LauncherLayout::BuildDir(std::int64_t build) const {
  return files::LauncherPaths::Join('/', BuildFolder(), {std::to_string(build)});
}

std::string LauncherLayout::FileList(std::int64_t build) const { return BuildDir(build) + ".files"; }

std::optional<std::int32_t> LauncherLayout::ReadPointer(std::string_view pointer) const {
  if (macOs_) return std::nullopt;
  const auto text = FileWalk::ReadSmall(files::LauncherPaths::Join('/', folder_, {pointer}), 9);
  // Longer content is refused rather than cut, because the first nine digits of a longer number
  // would name a different build.
  if (!text || text->size() > 9) return std::nullopt;
  return ParseBuild(*text);
}

std::set<std::int32_t> LauncherLayout::PointedBuilds() const {
  std::set<std::int32_t> builds;
  for (std::string_view pointer : Pointers) {
    if (const auto build = ReadPointer(pointer)) builds.insert(*build);
  }
  return builds;
}

// Goes up to the first parent that exists and creates downwards from there. An existing folder is
// left as it is, permissions included.
void LauncherLayout::CreateDurably(const std::string& folder) {
  if (folder.empty() || FileWalk::IsDirectory(folder)) return;
  const std::string parent = Parent(folder);
  if (parent != folder) CreateDurably(parent);
  if (::mkdir(folder.c_str(), files::Dir::FolderMode) != 0) {
    const int code = errno;
    // Something else may have created the folder since the check above; that is fine as long as it
    // is a directory.
    if (code != EEXIST || !FileWalk::IsDirectory(folder)) throw base::IoError::FromErrno("can't create " + folder, code);
    return;
  }
  // The umask narrowed or widened what mkdir made; a build folder others could write to would let
  // them replace the build that the next start runs.
  const files::Dir made = files::Dir::OpenRootNoFollow(folder);
  if (::fchmod(made.Fd(), files::Dir::FolderMode) != 0) {
    const int code = errno;
    throw base::IoError::FromErrno("can't set the permissions of " + folder, code);
  }
  // Without this flush, a power loss could drop the new folder's entry from its parent even though
  // its contents were written.
  files::Durable::FlushDirectory(parent);
}

void LauncherLayout::ReplaceWith(const std::string& source, const std::string& target) const {
  const std::string replaced = target + "~replaced";
  // An earlier replace stopped between its two renames, so the only copy is in ~replaced. It goes
  // back first, or the delete on the next line would destroy it.
  if (!FileWalk::Exists(target) && FileWalk::Exists(replaced)) durable_.Rename(replaced, target, false);
  updates::GameRoot::TryDelete(replaced);
  // The old target is about to be renamed to this name, so a leftover that couldn't be deleted
  // stops the replace before the target is touched.
  if (FileWalk::Exists(replaced)) {
    const std::size_t cut = target.find_last_of('/');
    const std::string name = cut == std::string::npos ? target : target.substr(cut + 1);
    throw base::IoError("a stale " + replaced + " couldn't be removed, so build " + name + " can't be replaced");
  }
  // Between these two renames the target doesn't exist. If the second one fails, the old build
  // waits in ~replaced and the next call restores it.
  if (FileWalk::Exists(target)) durable_.Rename(target, replaced, false);
  durable_.Rename(source, target, false);
  updates::GameRoot::TryDelete(replaced);
}

void LauncherLayout::CheckFolder() const {
  for (const std::string& folder : {folder_, BuildFolder()}) {
    // A missing folder passes, because CreateDurably makes it later. errno is copied at once,
    // before building the messages can change it.
    if (files::Dir::TryOpenRootNoFollow(folder)) continue;
    const int code = errno;
    if (code == ELOOP || code == ENOTDIR) throw base::IoError(files::Dir::NotFollowedText(folder), code);
    if (code != ENOENT) throw base::IoError::FromErrno("can't open " + folder, code);
  }
}

void LauncherLayout::Stage(std::int64_t build, const std::vector<PackageFile>& files) const {
  CheckBuild(build);
  CheckFolder();
  BuildFiles::CheckNames(files);
  for (std::string_view pointer : Pointers) {
    // Staging would move a pointed build's folder away while it may be in use. A pointer that
    // reads as none never equals a build.
    if (ReadPointer(pointer) == build) {
      throw std::logic_error(fmt::format("build {} is the one {} names, so it can't be staged", build, pointer));
    }
  }
  CreateDurably(BuildFolder());
  const std::string list = FileList(build);
  // The old list goes, and its removal is flushed, before new files are written, so an
  // interruption can't leave the old list vouching for a half-replaced build.
  if (FileWalk::Exists(list)) {
    updates::GameRoot::TryDelete(list);
    files::Durable::FlushDirectory(BuildFolder());
  }
  const std::string partial = BuildDir(build) + "~partial";
  BuildFiles::Write(partial, files);
  // The list is written before the folder is in place: if the rename never happens, whatever is at
  // N is checked against the new list and counts only if it matches.
  durable_.WriteAtomically(list, BuildFileList::Of(partial, files));
  ReplaceWith(partial, BuildDir(build));
}

void LauncherLayout::StageTree(std::int64_t build, const std::string& downloaded,
                               const std::vector<updates::ManifestEntry>& entries, const std::string& launch) const {
  CheckBuild(build);
  CheckFolder();
  updates::ManifestRules::CheckEntries(entries, launch);
  CreateDurably(BuildFolder());
  const std::string list = FileList(build);
  if (FileWalk::Exists(list)) {
    updates::GameRoot::TryDelete(list);
    files::Durable::FlushDirectory(BuildFolder());
  }
  // This list comes from the manifest, not from the files on disk, so the match below compares the
  // download with what the release promised. A mismatch throws before the folder at N is touched.
  durable_.WriteAtomically(list, BuildFileList::Of(entries));
  if (!BuildFileList::Matches(list, downloaded)) {
    throw base::IoError(fmt::format("launcher build {} doesn't match its file list after it was downloaded", build));
  }
  ReplaceWith(downloaded, BuildDir(build));
}

bool LauncherLayout::IsStagedAndVerified(std::int64_t build) const {
  // An impossible number is simply not staged here, while CheckBuild would throw.
  if (build < 1 || build > MaxBuild) return false;
  return BuildFileList::Matches(FileList(build), BuildDir(build));
}

// Finds the highest build above the given one that still matches its list. With lists for 5, 7 and
// 9, build 5 and 9 excluded, only 7 is checked. A build folder that can't be listed gives none.
std::optional<std::int32_t> LauncherLayout::StagedAbove(std::int64_t build, const std::set<std::int64_t>& excluded) const {
  const auto names = FileWalk::Names(BuildFolder());
  if (!names) return std::nullopt;
  std::vector<std::int32_t> candidates;
  for (const std::string& name : *names) {
    if (!name.ends_with(".files")) continue;
    const auto staged = ParseBuild(std::string_view(name).substr(0, name.size() - 6));
    if (staged && *staged > build && !excluded.contains(*staged)) candidates.push_back(*staged);
  }
  // Highest first, so the costly check of the files ends at the first build that passes.
  std::sort(candidates.rbegin(), candidates.rend());
  for (std::int32_t candidate : candidates) {
    if (BuildFileList::Matches(FileList(candidate), BuildDir(candidate))) return candidate;
  }
  return std::nullopt;
}

// Deletes every build entry except those of the pointed, kept and running builds. With pointers 10
// and 9, kept 12 and running 10, the entries 9, 10, 12 and their lists stay, while 8, 8.files and
// 12~partial go. With no pointers and two empty arguments, no build stays.
void LauncherLayout::CleanUp(std::optional<std::int64_t> kept, std::optional<std::int64_t> running) const {
  const std::optional<files::Dir> launcher = OpenOwnFolder(folder_);
  if (!launcher) return;
  if (!macOs_) {
    files::Durable::SweepTemporaries(*launcher, [](std::string_view target) {
      return target == Pointers[0] || target == Pointers[1];
    });
  }
  const std::optional<files::Dir> folder = OpenChildOf(*launcher, buildFolderName_);
  if (!folder) return;

  std::set<std::string> keep;
  const std::set<std::int32_t> pointed = PointedBuilds();
  std::set<std::int64_t> builds(pointed.begin(), pointed.end());
  if (kept) builds.insert(*kept);
  if (running) builds.insert(*running);
  for (std::int64_t build : builds) {
    const std::string name = std::to_string(build);
    // An interrupted replace leaves only N~replaced: keep it so the next replace can undo it.
    const bool onlyReplaced = !folder->Stat(name) && folder->Stat(name + "~replaced");
    keep.insert(onlyReplaced ? name + "~replaced" : name);
    keep.insert(name + ".files");
  }
  files::Durable::SweepTemporaries(*folder, [](std::string_view target) { return OwnBuild(target).has_value(); });
  for (const std::string& name : folder->TryList()) {
    // Names that OwnBuild doesn't recognise are left alone.
    if (OwnBuild(name) && !keep.contains(name)) folder->Remove(name);
  }
}

// Removes what belongs to builds strictly above the given one, sparing pointed and running builds.
// With build 10 and 12 running, 11 and 13 go, and 10 and 12 stay.
void LauncherLayout::Unstage(std::int64_t build, std::optional<std::int64_t> running) const {
  const std::optional<files::Dir> launcher = OpenOwnFolder(folder_);
  if (!launcher) return;
  const std::optional<files::Dir> folder = OpenChildOf(*launcher, buildFolderName_);
  if (!folder) return;
  const std::set<std::int32_t> pointed = PointedBuilds();
  std::vector<std::string> lists;
  std::vector<std::string> others;
  for (const std::string& name : folder->TryList()) {
    const auto owner = OwnBuild(name);
    if (!owner || *owner <= build || pointed.contains(*owner) || (running && *owner == *running)) continue;
    (name.ends_with(".files") ? lists : others).push_back(name);
  }
  if (lists.empty() && others.empty()) return;
  // Lists go first: a build without its list no longer counts as staged, whatever is left of it.
  for (const std::string& name : lists) folder->Remove(name);
  // Makes the lists' removal durable before the folders are touched, so the order also holds
  // across a power loss.
  folder->Flush();
  for (const std::string& name : others) folder->Remove(name);
}

}  // namespace velkorand::launcher::core::packaging
