#include "launcher/core/updates/GameRoot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/RegularFile.h"
#include "launcher/core/updates/ManifestRefusedException.h"
#include "launcher/core/updates/ManifestRules.h"
#include "launcher/core/files/OwnedFolder.h"

namespace velkorand::launcher::core::updates {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPartialSuffix = "~partial";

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

// The names directly in a folder; empty when it can't be listed.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

bool IsRealFolder(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Removes `name` inside the open folder `parent`: a real folder with everything in it, anything
// else by unlinking. Every step goes through descriptors and refuses links, so a link swapped in
// while the walk runs is removed or left, never followed. It goes on past a failure, so that as
// much as can go is gone; the first failure's errno stays in `failed` (0 when none).
void RemoveAt(int parent, const std::string& name, int& failed) {
  const auto fail = [&failed] {
    if (failed == 0) failed = errno;
  };
  struct stat status {};
  if (fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) fail();
    return;
  }
  if (!S_ISDIR(status.st_mode)) {
    if (unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) fail();
    return;
  }
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    fail();
    return;
  }
  DIR* folder = fdopendir(fd);
  if (folder == nullptr) {
    fail();
    close(fd);
    return;
  }
  std::vector<std::string> children;
  while (const dirent* entry = readdir(folder)) {
    const std::string_view child = entry->d_name;
    if (child != "." && child != "..") children.emplace_back(child);
  }
  for (const std::string& child : children) RemoveAt(dirfd(folder), child, failed);
  closedir(folder);
  if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) fail();
}

// The errno of the first part of `path` that couldn't be removed, or 0.
int RemovePath(const std::string& path) {
  const fs::path target(path);
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return 0;
  const std::string parent = target.has_parent_path() ? target.parent_path().string() : ".";
  const int folder = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return errno == ENOENT ? 0 : errno;
  int failed = 0;
  RemoveAt(folder, name, failed);
  close(folder);
  return failed;
}

}  // namespace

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

bool GameRoot::IsVersionDirName(std::string_view text) {
  const std::size_t tilde = text.rfind('~');
  if (tilde == std::string_view::npos) return ManifestRules::IsValidVersion(text);
  const std::string_view suffix = text.substr(tilde + 1);
  if (suffix.empty() || suffix.size() > 9 || suffix.front() == '0') return false;
  if (!std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return ManifestRules::IsValidVersion(text.substr(0, tilde));
}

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

std::string GameRoot::NextFreeDir(std::string_view version) const {
  const std::string versions = Versions();
  std::string name(version);
  for (std::int64_t n = 1; Exists(Join(versions, name)); ++n) name = std::string(version) + "~" + std::to_string(n);
  return name;
}

std::vector<std::string> GameRoot::VersionDirs() const {
  const std::string versions = Versions();
  std::vector<std::string> names;
  for (std::string& name : NamesIn(versions)) {
    if (IsVersionDirName(name) && IsRealFolder(Join(versions, name))) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void GameRoot::Keep(std::string_view folderName, std::span<const std::uint8_t> payload) const {
  try {
    files::OwnedFolder::Make(Manifests(), files::OwnedFolder::Shared);
  } catch (const base::IoError& failure) {
    const std::error_code error(failure.Code(), std::generic_category());
    throw base::IoError("can't create " + Manifests() + ": " + error.message(), error.value());
  }
  durable_.WriteAtomically(KeptManifestPath(folderName), payload);
}

void GameRoot::WritePointer(std::string_view pointer, std::string_view folderName) const {
  durable_.WriteAtomically(PointerPath(pointer), folderName);
}

PointerReading GameRoot::TryReadPointer(std::string_view pointer) const {
  try {
    const std::string text = base::RegularFile::Read(PointerPath(pointer));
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
  if (current.Ok && current.Folder && *current.Folder != folderName) WritePointer(PreviousPointer, *current.Folder);
  WritePointer(CurrentPointer, folderName);
}

void GameRoot::RepairTo(const std::string& newFolder, const std::string& repairedFolder) const {
  const PointerReading previous = TryReadPointer(PreviousPointer);
  if (previous.Ok && previous.Folder == repairedFolder) {
    const std::string path = PointerPath(PreviousPointer);
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      const int code = errno;
      throw base::IoError::FromErrno("can't delete " + path, code);
    }
    files::Durable::FlushDirectory(root_);
  }
  WritePointer(CurrentPointer, newFolder);
}

void GameRoot::SweepTemporaries() const {
  files::Durable::SweepTemporaries(root_, [](std::string_view target) {
    return target == CurrentPointer || target == PreviousPointer;
  });
  files::Durable::SweepTemporaries(Manifests(), [](std::string_view target) { return target.ends_with(".json"); });
}

void GameRoot::CleanUp(const InUse& inUse) const {
  SweepTemporaries();
  const PointerReading current = TryReadPointer(CurrentPointer);
  const PointerReading previous = TryReadPointer(PreviousPointer);
  if (!current.Ok || !previous.Ok) return;

  const std::string versions = Versions();
  for (const std::string& name : NamesIn(versions)) {
    if (name == current.Folder || name == previous.Folder || name.ends_with(kPartialSuffix) || inUse(name)) continue;
    TryDelete(KeptManifestPath(name));
    TryDelete(Join(versions, name));
  }
  const std::string manifests = Manifests();
  for (const std::string& name : NamesIn(manifests)) {
    if (name.ends_with(".tmp")) continue;
    if (name.ends_with(".json") && IsRealFolder(Join(versions, name.substr(0, name.size() - 5)))) continue;
    TryDelete(Join(manifests, name));
  }
}

void GameRoot::DeleteStalePartials(std::string_view version) const {
  const std::string versions = Versions();
  const std::string kept = std::string(version) + std::string(kPartialSuffix);
  for (const std::string& name : NamesIn(versions)) {
    if (name.ends_with(kPartialSuffix) && name != kept) TryDelete(Join(versions, name));
  }
}

bool GameRoot::Exists(const std::string& path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

void GameRoot::TryDelete(const std::string& path) { RemovePath(path); }

void GameRoot::Delete(const std::string& path) {
  if (const int failed = RemovePath(path); failed != 0) throw base::IoError::FromErrno("can't delete " + path, failed);
}

void GameRoot::DeleteAt(int folder, const std::string& name, const std::string& shown) {
  int failed = 0;
  RemoveAt(folder, name, failed);
  if (failed != 0) throw base::IoError::FromErrno("can't delete " + shown, failed);
}

}  // namespace velkorand::launcher::core::updates
