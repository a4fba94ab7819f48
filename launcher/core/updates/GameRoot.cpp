/*
 * Turns version folder names into paths under one root and carries out the reads, pointer writes
 * and deletions on them. Pointer files and kept manifests are written through the shared durable
 * writer, while deletions go through folder handles that refuse a link. SwitchTo, RepairTo and
 * CleanUp each start from TryReadPointer, whose "not Ok" answer keeps them from acting on a name
 * they couldn't read. The order of writes matters: "previous" is settled before "current" is
 * replaced. CleanUp then treats whatever neither pointer names as removable, unless it is partial
 * or in use.
 */
#include "launcher/core/updates/GameRoot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/RegularFile.h"
#include "launcher/core/files/Dir.h"
#include "launcher/core/updates/ManifestRefusedException.h"
#include "launcher/core/updates/ManifestRules.h"

namespace velkorand::launcher::core::updates {
namespace {

namespace fs = std::filesystem;

// The letters after "~" fail the digit test in IsVersionDirName, so a partial folder is never
// listed by VersionDirs nor accepted from a pointer file.
constexpr std::string_view kPartialSuffix = "~partial";
constexpr std::string_view kVersions = "versions";
constexpr std::string_view kManifests = "manifests";

// Adds a slash only where one is missing: "/srv/game" and "/srv/game/" both give
// "/srv/game/versions".
std::string Join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::vector<std::uint8_t> ReadWhole(const std::string& path) {
  const std::string bytes = base::RegularFile::Read(path);
  return {bytes.begin(), bytes.end()};
}

// Removes the last part of `path` inside its parent folder, which is opened without following a
// link: a folder of the launcher's that was replaced by a link is left alone, never emptied.
int RemovePath(const std::string& path) {
  const fs::path target(path);
  const std::string name = target.filename().string();
  // A path ending in a slash has an empty last part, and "." or ".." would name the folder itself
  // or its parent, so these remove nothing and count as success.
  if (name.empty() || name == "." || name == "..") return 0;
  const std::string parent = target.has_parent_path() ? target.parent_path().string() : ".";
  std::optional<files::Dir> folder = files::Dir::TryOpenRootNoFollow(parent);
  if (!folder) {
    if (errno == ENOENT) return 0;
    // Copied before the logging below, which may change errno; Delete builds its exception from
    // this value.
    const int code = errno;
    if (code == ELOOP || code == ENOTDIR) std::clog << "[LAUNCHER] " << path << " is left alone: " << files::Dir::NotFollowedText(parent) << "\n";
    return code;
  }
  return folder->Remove(name);
}

void LeftAlone(const std::string& what, const std::exception& error) {
  std::clog << "[INSTALL] " << what << " is left alone: " << error.what() << "\n";
}

}  // namespace

// Only a reference to the writer is kept, so one passed in must outlive this object and its
// copies. An empty reader is replaced here, so Kept can call read_ unchecked.
GameRoot::GameRoot(std::string root, const files::Durable* durable, ReadBytes read)
    : root_(std::move(root)),
      durable_(durable != nullptr ? *durable : files::Durable::Default()),
      read_(read ? std::move(read) : ReadBytes(ReadWhole)) {}

std::string GameRoot::Versions() const { return Join(root_, "versions"); }
std::string GameRoot::Manifests() const { return Join(root_, "manifests"); }

std::string GameRoot::KeptManifestPath(std::string_view folderName) const {
  return Join(Manifests(), std::string(folderName) + ".json");
}

std::string GameRoot::PartialDir(std::string_view version) const {
  return Join(Versions(), std::string(version) + std::string(kPartialSuffix));
}

std::string GameRoot::PointerPath(std::string_view pointer) const { return Join(root_, pointer); }

// Splits at the last "~": "1.4.0~12" checks "12" as the number and hands "1.4.0" to
// IsValidVersion. "1.4.0~0" and "1.4.0~01" are refused for the leading zero, which leaves one
// spelling per number, the one NextFreeDir produces.
bool GameRoot::IsVersionDirName(std::string_view text) {
  const std::size_t tilde = text.rfind('~');
  if (tilde == std::string_view::npos) return ManifestRules::IsValidVersion(text);
  const std::string_view suffix = text.substr(tilde + 1);
  if (suffix.empty() || suffix.size() > 9 || suffix.front() == '0') return false;
  if (!std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return ManifestRules::IsValidVersion(text.substr(0, tilde));
}

// Only these three kinds of failure become "none"; anything else the reader throws reaches the
// caller.
std::optional<Manifest> GameRoot::Kept(std::string_view folderName) const {
  try {
    return Manifest::Parse(read_(KeptManifestPath(folderName)));
  } catch (const ManifestRefusedException&) {
    return std::nullopt;
  } catch (const base::IoError&) {
    return std::nullopt;
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  }
}

std::optional<files::Dir> GameRoot::TryLayoutDir(std::string_view name) const {
  std::optional<files::Dir> root = files::Dir::TryOpenRoot(root_);
  if (!root) {
    if (errno == ENOENT) return std::nullopt;
    const int code = errno;
    throw base::IoError::FromErrno("can't open " + root_, code);
  }
  return root->TryOpenChild(name);
}

files::Dir GameRoot::MakeLayoutDir(std::string_view name) const {
  return files::Dir::MakeRoot(root_).MakeChild(name);
}

std::string GameRoot::NextFreeDir(std::string_view version) const {
  const std::optional<files::Dir> versions = TryLayoutDir(kVersions);
  std::string name(version);
  if (!versions) return name;
  // Stat counts a file or a link as taken too. With "1.4.0" and "1.4.0~1" present the answer is
  // "1.4.0~2". Nothing reserves the name, so it holds only while the caller keeps other runs out.
  for (std::int64_t n = 1; versions->Stat(name); ++n) name = std::string(version) + "~" + std::to_string(n);
  return name;
}

std::vector<std::string> GameRoot::VersionDirs() const {
  const std::optional<files::Dir> versions = TryLayoutDir(kVersions);
  std::vector<std::string> names;
  if (!versions) return names;
  for (std::string& name : versions->TryList()) {
    if (IsVersionDirName(name) && versions->IsRealFolder(name)) names.push_back(std::move(name));
  }
  // Byte order, not version order: "1.10.0" sorts before "1.9.0".
  std::sort(names.begin(), names.end());
  return names;
}

void GameRoot::Keep(std::string_view folderName, std::span<const std::uint8_t> payload) const {
  // The handle is dropped; the call is here to create the folder, and to throw if a link stands in
  // its place, before the write goes by path.
  MakeLayoutDir(kManifests);
  durable_.WriteAtomically(KeptManifestPath(folderName), payload);
}

void GameRoot::WritePointer(std::string_view pointer, std::string_view folderName) const {
  durable_.WriteAtomically(PointerPath(pointer), folderName);
}

PointerReading GameRoot::TryReadPointer(std::string_view pointer) const {
  try {
    const std::string text = base::RegularFile::Read(PointerPath(pointer));
    // The text is taken as it stands, without trimming: "1.4.0~2" followed by a newline fails the
    // digit test and reads as not Ok.
    if (text.size() > MaxPointerBytes || !IsVersionDirName(text)) return {};
    return {true, text};
  } catch (const base::IoError& error) {
    if (error.Code() == ENOENT) return {true, std::nullopt};
    return {};
  } catch (const std::exception&) {
    return {};
  }
}

void GameRoot::SwitchTo(const std::string& folderName) const {
  const PointerReading current = TryReadPointer(CurrentPointer);
  // Switching to the folder that is already current leaves "previous" alone; otherwise both
  // pointers would name the same folder and the older version would lose its protection from
  // CleanUp.
  if (current.Ok && current.Folder && *current.Folder != folderName) WritePointer(PreviousPointer, *current.Folder);
  WritePointer(CurrentPointer, folderName);
}

// With current "1.4.0" and previous "1.3.0", a repair into "1.4.0~1" keeps "1.3.0" as previous,
// and "1.4.0" is left to CleanUp. Only when "previous" names the repaired folder itself is that
// pointer deleted.
void GameRoot::RepairTo(const std::string& newFolder, const std::string& repairedFolder) const {
  const PointerReading previous = TryReadPointer(PreviousPointer);
  if (previous.Ok && previous.Folder == repairedFolder) {
    const std::string path = PointerPath(PreviousPointer);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      const int code = errno;
      throw base::IoError::FromErrno("can't delete " + path, code);
    }
    // Forces the deletion to disk before "current" changes, so a crash can't bring back a
    // "previous" that names the damaged folder.
    files::Durable::FlushDirectory(root_);
  }
  WritePointer(CurrentPointer, newFolder);
}

void GameRoot::SweepTemporaries() const {
  std::optional<files::Dir> root = files::Dir::TryOpenRoot(root_);
  if (!root) return;
  files::Durable::SweepTemporaries(*root, [](std::string_view target) {
    return target == CurrentPointer || target == PreviousPointer;
  });
  try {
    if (std::optional<files::Dir> manifests = root->TryOpenChild(kManifests)) {
      files::Durable::SweepTemporaries(*manifests, [](std::string_view target) { return target.ends_with(".json"); });
    }
  } catch (const base::IoError& error) {
    LeftAlone(Manifests(), error);
  }
}

void GameRoot::CleanUp(const InUse& inUse) const {
  SweepTemporaries();
  const PointerReading current = TryReadPointer(CurrentPointer);
  const PointerReading previous = TryReadPointer(PreviousPointer);
  // With either pointer unreadable, there is no telling which folder it protects. A missing
  // pointer is Ok and protects nothing.
  if (!current.Ok || !previous.Ok) return;

  std::optional<files::Dir> root = files::Dir::TryOpenRoot(root_);
  if (!root) return;
  // Each folder is opened once, without following a link, and everything below is deleted
  // relative to it: a "versions" or "manifests" that leads elsewhere is not ours to empty.
  std::optional<files::Dir> versions;
  std::optional<files::Dir> manifests;
  bool foldersOk = true;
  try {
    versions = root->TryOpenChild(kVersions);
  } catch (const base::IoError& error) {
    LeftAlone(Versions(), error);
    foldersOk = false;
  }
  try {
    manifests = root->TryOpenChild(kManifests);
  } catch (const base::IoError& error) {
    LeftAlone(Manifests(), error);
    foldersOk = false;
  }
  // Both folders are opened before anything is deleted, so a refusal of one spares the other as
  // well. A folder that is merely missing doesn't stop the clean-up.
  if (!foldersOk) return;

  if (versions) {
    for (const std::string& name : versions->TryList()) {
      // Names aren't checked with IsVersionDirName, so stray entries go too. inUse must hold a
      // function: calling an empty one throws.
      if (name == current.Folder || name == previous.Folder || name.ends_with(kPartialSuffix) || inUse(name)) continue;
      if (manifests) manifests->Remove(name + ".json");
      versions->Remove(name);
    }
  }
  if (manifests) {
    for (const std::string& name : manifests->TryList()) {
      if (name.ends_with(".tmp")) continue;
      // "1.4.0.json" minus its five-character ending must name a real folder. When "versions" is
      // missing, every kept manifest goes.
      if (name.ends_with(".json") && versions && versions->IsRealFolder(name.substr(0, name.size() - 5))) continue;
      manifests->Remove(name);
    }
  }
}

void GameRoot::DeleteStalePartials(std::string_view version) const {
  std::optional<files::Dir> versions;
  try {
    versions = TryLayoutDir(kVersions);
  } catch (const base::IoError& error) {
    LeftAlone(Versions(), error);
    return;
  }
  if (versions) DeleteStalePartials(*versions, version);
}

// For version "1.4.0", "1.4.0~partial" stays and "1.3.0~partial" goes.
void GameRoot::DeleteStalePartials(const files::Dir& versions, std::string_view version) {
  const std::string kept = std::string(version) + std::string(kPartialSuffix);
  for (const std::string& name : versions.TryList()) {
    if (name.ends_with(kPartialSuffix) && name != kept) versions.Remove(name);
  }
}

bool GameRoot::Exists(const std::string& path) {
  struct stat status {};
  // Any lstat failure, denied access included, reads as not existing.
  return lstat(path.c_str(), &status) == 0;
}

void GameRoot::TryDelete(const std::string& path) { RemovePath(path); }

void GameRoot::Delete(const std::string& path) {
  if (const int failed = RemovePath(path); failed != 0) throw base::IoError::FromErrno("can't delete " + path, failed);
}

}  // namespace velkorand::launcher::core::updates
