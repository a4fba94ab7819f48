/*
 * Carries out folder and file operations through an open folder descriptor. Only the root openers
 * resolve a whole path string; longer relative paths are split by PartsOf and walked one name at a
 * time, each step opened from the folder before it. Failures travel through errno, which is copied
 * to a local before an error text is built, because building the text may change it. Deleting
 * collects a folder's names first, then recurses through descriptors and removes the emptied
 * folder last.
 */
#include "launcher/core/files/Dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "launcher/core/base/IoError.h"

namespace velkorand::launcher::core::files {
namespace {

// O_DIRECTORY makes the open fail on anything but a folder. O_NOFOLLOW is left out because
// OpenRoot may go through a link; the callers that refuse links add it.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::string Joined(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// The names of a relative path; empty parts and "." are skipped, ".." is refused (it would leave
// the folder the path is relative to).
std::vector<std::string> PartsOf(std::string_view relative, const std::string& where) {
  // Splits "a//./b/" into "a" and "b". A leading "/" is just an empty part, so the path stays
  // relative.
  std::vector<std::string> parts;
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string_view part = relative.substr(0, slash);
    // Callers split the whole path before they touch the first folder, so MakePath("a/../b") fails
    // without having made "a".
    if (part == "..") throw base::IoError("can't open " + where + ": the path leaves its folder", EINVAL);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    // npos + 1 wraps to 0, so without this break the last name would be read for ever.
    if (slash == std::string_view::npos) break;
    relative.remove_prefix(slash + 1);
  }
  return parts;
}

// Keeps only the first errno in `failed` and carries on. A name that is already gone counts as
// removed, so a concurrent delete is no failure.
void RemoveAt(int parent, const std::string& name, int& failed) noexcept {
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
  // If the folder was swapped for a link since the fstatat, this open fails and the link's target
  // is not walked.
  const int fd = openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW);
  if (fd < 0) {
    fail();
    return;
  }
  DIR* folder = fdopendir(fd);
  // fdopendir owns the descriptor only when it succeeds, so here it is closed by hand, after
  // fail() has read errno.
  if (folder == nullptr) {
    fail();
    close(fd);
    return;
  }
  // The names are gathered before anything is deleted, since changing a folder while readdir walks
  // it can make entries be missed.
  std::vector<std::string> children;
  try {
    while (const dirent* entry = readdir(folder)) {
      const std::string_view child = entry->d_name;
      if (child != "." && child != "..") children.emplace_back(child);
    }
  } catch (...) {
    // A failed allocation need not set errno, and fail() reads it.
    errno = ENOMEM;
    fail();
    closedir(folder);
    return;
  }
  for (const std::string& child : children) RemoveAt(dirfd(folder), child, failed);
  closedir(folder);
  // This works only once the folder is empty. If a child stayed, the error here doesn't replace
  // the child's own, which came first.
  if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) fail();
}

}  // namespace

std::string Dir::NotFollowedText(const std::string& path) {
  return path +
         " is a link or not a folder, and the launcher doesn't follow a link there (to keep the game on another "
         "disk, set dataRoot to a folder on that disk)";
}

Dir Dir::OpenRoot(const std::string& path) {
  std::optional<Dir> dir = TryOpenRoot(path);
  if (!dir) {
    const int code = errno;
    throw base::IoError::FromErrno("can't open " + path, code);
  }
  return std::move(*dir);
}

Dir Dir::OpenRootNoFollow(const std::string& path) {
  std::optional<Dir> dir = TryOpenRootNoFollow(path);
  if (!dir) {
    const int code = errno;
    // A refused link or a plain file can be reported under these codes, so both get the sentence
    // that tells the player what to do.
    if (code == ELOOP || code == ENOTDIR) throw base::IoError(NotFollowedText(path), code);
    throw base::IoError::FromErrno("can't open " + path, code);
  }
  return std::move(*dir);
}

std::optional<Dir> Dir::TryOpenRoot(const std::string& path) noexcept {
  try {
    base::UniqueFd fd(::open(path.empty() ? "." : path.c_str(), kFolderFlags));
    if (!fd) return std::nullopt;
    // Copying the path may throw, which the catch turns into ENOMEM to keep the noexcept promise.
    return Dir(std::move(fd), path);
  } catch (...) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

std::optional<Dir> Dir::TryOpenRootNoFollow(const std::string& path) noexcept {
  try {
    base::UniqueFd fd(::open(path.empty() ? "." : path.c_str(), kFolderFlags | O_NOFOLLOW));
    if (!fd) return std::nullopt;
    return Dir(std::move(fd), path);
  } catch (...) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

// Calls itself for the parent until a folder opens. With only "/srv" there, "/srv/game/data" opens
// "/srv", then makes "game" and "data" on the way back. Folders that already exist keep their
// mode.
Dir Dir::MakeRoot(const std::string& path, mode_t mode) {
  if (std::optional<Dir> dir = TryOpenRoot(path)) return std::move(*dir);
  if (errno != ENOENT) {
    const int code = errno;
    throw base::IoError::FromErrno("can't open " + path, code);
  }
  // The missing tail of the path is made one folder at a time from the deepest part that exists.
  std::string parent = path;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const std::size_t slash = parent.rfind('/');
  const std::string name = slash == std::string::npos ? parent : parent.substr(slash + 1);
  // The parent of "data" is ".", of "/data" is "/", and of "/srv/data" is "/srv".
  const std::string above = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : parent.substr(0, slash);
  if (name.empty() || name == "." || name == "..") throw base::IoError("can't create " + path, ENOENT);
  Dir base = MakeRoot(above, mode);
  // A link to a missing target also gets this far with ENOENT. MakeChild then finds the name taken
  // and refuses the link, so nothing is created at its target.
  Dir made = base.MakeChild(name, mode);
  // The child's own text would be "./data" for a plain "data"; errors should show the path as the
  // caller gave it.
  made.path_ = path;
  return made;
}

std::string Dir::PathOf(std::string_view name) const { return Joined(path_, name); }

Dir Dir::Duplicate() const {
  // A plain dup would lose the close-on-exec flag, and a started program would inherit the folder.
  base::UniqueFd fd(::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0));
  if (!fd) {
    const int code = errno;
    throw base::IoError::FromErrno("can't open " + path_, code);
  }
  return Dir(std::move(fd), path_);
}

std::optional<Dir> Dir::TryOpenChild(std::string_view name) const {
  // A string_view need not end in a NUL, which the system call needs.
  const std::string child(name);
  base::UniqueFd fd(::openat(fd_.Get(), child.c_str(), kFolderFlags | O_NOFOLLOW));
  if (fd) return Dir(std::move(fd), PathOf(name));
  const int code = errno;
  if (code == ENOENT) return std::nullopt;
  if (code == ELOOP || code == ENOTDIR) throw base::IoError(NotFollowedText(PathOf(name)), code);
  throw base::IoError::FromErrno("can't open " + PathOf(name), code);
}

Dir Dir::OpenChild(std::string_view name) const {
  std::optional<Dir> child = TryOpenChild(name);
  if (!child) throw base::IoError::FromErrno("can't open " + PathOf(name), ENOENT);
  return std::move(*child);
}

std::optional<Dir> Dir::TryOpenPath(std::string_view relative) const {
  // Starting from a duplicate lets `current` be replaced at each step, and an empty path or "."
  // answers this folder itself.
  Dir current = Duplicate();
  for (const std::string& part : PartsOf(relative, PathOf(relative))) {
    std::optional<Dir> next = current.TryOpenChild(part);
    if (!next) return std::nullopt;
    current = std::move(*next);
  }
  return current;
}

Dir Dir::OpenPath(std::string_view relative) const {
  std::optional<Dir> dir = TryOpenPath(relative);
  if (!dir) throw base::IoError::FromErrno("can't open " + PathOf(relative), ENOENT);
  return std::move(*dir);
}

Dir Dir::MakeChild(std::string_view name, mode_t mode) const {
  const std::string child(name);
  if (::mkdirat(fd_.Get(), child.c_str(), mode) == 0) {
    // The new folder is opened first and its mode set through the descriptor, so the mode can't
    // land on something else put under that name. With umask 077, mkdirat alone would turn 0755
    // into 0700.
    Dir made = OpenChild(name);
    if (::fchmod(made.Fd(), mode) != 0) {
      const int code = errno;
      throw base::IoError::FromErrno("can't set the permissions of " + made.Path(), code);
    }
    return made;
  }
  const int code = errno;
  if (code != EEXIST) throw base::IoError::FromErrno("can't create " + PathOf(name), code);
  // The name may be a folder, a file or a link; OpenChild sorts them out, and an existing folder's
  // mode is left alone.
  return OpenChild(name);
}

Dir Dir::MakePath(std::string_view relative, mode_t mode) const {
  Dir current = Duplicate();
  // When a later part fails, the folders made before it stay.
  for (const std::string& part : PartsOf(relative, PathOf(relative))) current = current.MakeChild(part, mode);
  return current;
}

base::UniqueFd Dir::CreateFile(std::string_view name, mode_t mode) const {
  const std::string child(name);
  // O_EXCL fails on any existing name, a dangling link included, so an old file is never truncated
  // or written through.
  base::UniqueFd fd(::openat(fd_.Get(), child.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) {
    const int code = errno;
    throw base::IoError::FromErrno("can't create " + PathOf(name), code);
  }
  if (::fchmod(fd.Get(), mode) != 0) {
    const int code = errno;
    throw base::IoError::FromErrno("can't set the permissions of " + PathOf(name), code);
  }
  return fd;
}

base::UniqueFd Dir::TryOpenFile(std::string_view name, int flags) const noexcept {
  try {
    const std::string child(name);
    // Flags given by the caller replace read-only. They must not hold O_CREAT, as no mode is
    // passed here.
    return base::UniqueFd(::openat(fd_.Get(), child.c_str(), (flags == 0 ? O_RDONLY : flags) | O_NOFOLLOW | O_CLOEXEC));
  } catch (...) {
    errno = ENOMEM;
    return {};
  }
}

std::optional<struct stat> Dir::Stat(std::string_view name) const noexcept {
  try {
    const std::string child(name);
    struct stat status {};
    if (::fstatat(fd_.Get(), child.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return status;
  } catch (...) {
    return std::nullopt;
  }
}

bool Dir::IsRealFolder(std::string_view name) const noexcept {
  // A link to a folder answers false, because Stat describes the link itself.
  const std::optional<struct stat> status = Stat(name);
  return status && S_ISDIR(status->st_mode);
}

// Opening "." gives a read position of its own, which a descriptor from Duplicate would share with
// this one.
std::vector<std::string> Dir::List() const {
  // fdopendir takes the descriptor it is given, so it gets its own; rewinding makes a second
  // listing of the same Dir start at the beginning again.
  const int fd = ::openat(fd_.Get(), ".", kFolderFlags);
  if (fd < 0) {
    const int code = errno;
    throw base::IoError::FromErrno("can't list " + path_, code);
  }
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    const int code = errno;
    ::close(fd);
    throw base::IoError::FromErrno("can't list " + path_, code);
  }
  std::vector<std::string> names;
  try {
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
  } catch (...) {
    ::closedir(listing);
    throw;
  }
  ::closedir(listing);
  return names;
}

// An empty answer can mean an empty folder or a failed listing; callers that must know the
// difference use List.
std::vector<std::string> Dir::TryList() const noexcept {
  try {
    return List();
  } catch (...) {
    return {};
  }
}

std::optional<std::string> Dir::ReadLink(std::string_view name) const {
  const std::optional<struct stat> status = Stat(name);
  if (!status || !S_ISLNK(status->st_mode)) return std::nullopt;
  const std::string child(name);
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(fd_.Get(), child.c_str(), target.data(), target.size());
  if (length < 0) return std::nullopt;
  // readlinkat writes no closing NUL, so its answer is the only mark of where the target ends.
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// The target is stored as given and need not exist; a relative one is resolved from the folder
// that holds the link.
void Dir::MakeLink(std::string_view name, const std::string& target) const {
  const std::string child(name);
  if (::symlinkat(target.c_str(), fd_.Get(), child.c_str()) != 0) {
    const int code = errno;
    throw base::IoError::FromErrno("can't create the link " + PathOf(name), code);
  }
}

int Dir::Remove(std::string_view name) const noexcept {
  try {
    const std::string child(name);
    // ".." would delete outside this folder, and in "a/b" the kernel would follow "a" if it were a
    // link.
    if (child.empty() || child == "." || child == ".." || child.find('/') != std::string::npos) return EINVAL;
    int failed = 0;
    RemoveAt(fd_.Get(), child, failed);
    return failed;
  } catch (...) {
    return ENOMEM;
  }
}

void Dir::RemoveOrThrow(std::string_view name) const {
  if (const int failed = Remove(name); failed != 0) throw base::IoError::FromErrno("can't delete " + PathOf(name), failed);
}

void Dir::Rename(std::string_view name, const Dir& target, std::string_view newName, bool overwrite) const {
  const std::string from(name);
  const std::string to(newName);
  const int done = overwrite ? ::renameat(fd_.Get(), from.c_str(), target.Fd(), to.c_str())
                             : ::renameat2(fd_.Get(), from.c_str(), target.Fd(), to.c_str(), RENAME_NOREPLACE);
  if (done != 0) {
    const int code = errno;
    throw base::IoError::FromErrno("can't rename " + PathOf(name) + " to " + target.PathOf(newName), code);
  }
}

void Dir::Flush() const {
  // EINVAL is let pass: it is how a file system says it can't sync a folder.
  if (::fsync(fd_.Get()) != 0 && errno != EINVAL) {
    const int code = errno;
    throw base::IoError::FromErrno("can't flush " + path_, code);
  }
}

}  // namespace velkorand::launcher::core::files
