#pragma once
// An open folder that every operation is relative to. Folders the launcher shares with the user
// (the game root, the launcher's build folders) can have links planted in them by another local
// user or by a player who "moved a folder to a bigger disk"; resolving a path string again after a
// check would follow such a link and write or delete in its target. A Dir is opened once, and from
// there on every child is reached with openat/mkdirat/unlinkat/renameat relative to it without
// following a link. Path() is kept only for error and log texts.
//
// A Dir is not shared between threads while it is used; duplicating one (Duplicate) gives an
// independent descriptor that another thread may use.
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::files {

class Dir {
 public:
  // The modes of what the launcher creates in its shared folders, whatever the umask.
  static constexpr mode_t FolderMode = 0755;
  static constexpr mode_t FileMode = 0644;

  Dir() = default;
  Dir(Dir&&) noexcept = default;
  Dir& operator=(Dir&&) noexcept = default;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  // A root folder, which may itself be reached through links (a player may keep it on another
  // disk): the path is resolved this once. Throws base::IoError naming the path.
  static Dir OpenRoot(const std::string& path);
  // The same, without following a link at the last part of the path (the parent may be a link).
  static Dir OpenRootNoFollow(const std::string& path);
  // The same, answering none and leaving errno set.
  static std::optional<Dir> TryOpenRoot(const std::string& path) noexcept;
  static std::optional<Dir> TryOpenRootNoFollow(const std::string& path) noexcept;
  // The root folder, created (with its missing parents, `mode` each, set whatever the umask) when
  // missing.
  static Dir MakeRoot(const std::string& path, mode_t mode = FolderMode);
  // A folder already open elsewhere (an O_PATH descriptor does): `fd` is taken over.
  static Dir Adopt(base::UniqueFd fd, std::string path) { return Dir(std::move(fd), std::move(path)); }

  explicit operator bool() const noexcept { return static_cast<bool>(fd_); }
  int Fd() const noexcept { return fd_.Get(); }
  // For error and log texts only: never opened again.
  const std::string& Path() const noexcept { return path_; }
  std::string PathOf(std::string_view name) const;
  Dir Duplicate() const;

  // The real folder `name` (one name, no "/"): a link, a file or anything but a folder there
  // throws base::IoError whose sentence says the launcher doesn't follow a link there.
  Dir OpenChild(std::string_view name) const;
  // The same, answering none when nothing is there; anything else but a real folder still throws.
  std::optional<Dir> TryOpenChild(std::string_view name) const;
  // A relative path of names joined by "/", each part a real folder (no part is followed).
  Dir OpenPath(std::string_view relative) const;
  std::optional<Dir> TryOpenPath(std::string_view relative) const;
  // The folder `name`, made with `mode` (fchmod after creation, whatever the umask) when it is
  // missing; an existing real folder is opened as it is; a link or a file there throws.
  Dir MakeChild(std::string_view name, mode_t mode = FolderMode) const;
  // The same along a relative path of names joined by "/".
  Dir MakePath(std::string_view relative, mode_t mode = FolderMode) const;

  // A new file `name` opened for writing: O_CREAT|O_EXCL|O_NOFOLLOW, then fchmod to `mode`.
  base::UniqueFd CreateFile(std::string_view name, mode_t mode = FileMode) const;
  // An existing regular file opened for reading without following a link; empty with errno set.
  base::UniqueFd TryOpenFile(std::string_view name, int flags = 0) const noexcept;

  // fstatat without following a link; none when nothing is there (or it can't be read).
  std::optional<struct stat> Stat(std::string_view name) const noexcept;
  bool IsRealFolder(std::string_view name) const noexcept;
  // The names in the folder, "." and ".." left out, in the order the folder gives them.
  std::vector<std::string> List() const;
  // The same, empty when it can't be listed.
  std::vector<std::string> TryList() const noexcept;
  // A link's target text, or none when `name` is no link.
  std::optional<std::string> ReadLink(std::string_view name) const;
  void MakeLink(std::string_view name, const std::string& target) const;

  // Removes `name`: a real folder with its whole tree (walked through descriptors, links inside
  // removed, never followed), anything else unlinked. Goes on past failures so that as much as can
  // go is gone. Answers the first failure's errno, 0 when all went (nothing there included).
  int Remove(std::string_view name) const noexcept;
  // The same, throwing base::IoError for the first failure.
  void RemoveOrThrow(std::string_view name) const;
  // Renames `name` to `target`/`newName`; without `overwrite` an existing target fails (EEXIST).
  void Rename(std::string_view name, const Dir& target, std::string_view newName, bool overwrite) const;
  // fsync of the folder itself.
  void Flush() const;

  // The sentence for a folder of the launcher's that is a link or not a folder.
  static std::string NotFollowedText(const std::string& path);

 private:
  Dir(base::UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  base::UniqueFd fd_;
  std::string path_;
};

}  // namespace velkorand::launcher::core::files
