/*
 * Copies a tree entry by entry, keeping links, contents and permission bits. Copy checks the
 * target and starts CopyEntry, which picks the way by the entry's own type; CopyFolder calls it
 * again for each name, so the recursion follows the tree. Files and folders are created with
 * narrow permissions, filled, flushed and only then given the source's mode. Any failure throws
 * and ends the copy.
 */
#include "launcher/core/packaging/MacBundleCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/files/Durable.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/packaging/FileWalk.h"

namespace velkorand::launcher::core::packaging {

namespace {

// Besides read, write and execute this keeps the set-user, set-group and sticky bits, and it drops
// the file type bits of st_mode.
constexpr mode_t PermissionBits = 07777;

std::string Parent(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

struct stat LinkStatus(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    const int code = errno;
    throw base::IoError::FromErrno("can't look at " + path, code);
  }
  return info;
}

// Uses chmod because the mode given to mkdir or open is cut by the process's umask, and chmod's
// isn't.
void SetMode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode & PermissionBits) != 0) {
    const int code = errno;
    throw base::IoError::FromErrno("can't set the permissions of " + path, code);
  }
}

}  // namespace

// Nothing is rolled back on a throw, so a partly made target has to be cleared before the next
// try.
void MacBundleCopy::Copy(const std::string& source, const std::string& target) {
  if (FileWalk::Exists(target)) throw base::IoError(target + " already exists", EEXIST);
  CopyEntry(source, target);
  // Flushing the folder above makes the new name itself last through a power loss, not just what
  // lies under it.
  files::Durable::FlushDirectory(Parent(target));
}

void MacBundleCopy::CopyEntry(const std::string& source, const std::string& target) {
  // The status is the link's own, so a link to a folder is copied as a link and never walked into.
  const struct stat info = LinkStatus(source);
  if (S_ISLNK(info.st_mode)) {
    std::vector<char> text(static_cast<std::size_t>(info.st_size) + 1);
    const ssize_t n = ::readlink(source.c_str(), text.data(), text.size());
    if (n < 0) {
      const int code = errno;
      throw base::IoError::FromErrno("can't read the link " + source, code);
    }
    // readlink adds no terminating zero, so the text is cut to the length it returned.
    if (::symlink(std::string(text.data(), static_cast<std::size_t>(n)).c_str(), target.c_str()) != 0) {
      const int code = errno;
      throw base::IoError::FromErrno("can't create the link " + target, code);
    }
  } else if (S_ISDIR(info.st_mode)) {
    CopyFolder(source, target, info.st_mode);
  } else {
    CopyFile(source, target);
  }
}

void MacBundleCopy::CopyFolder(const std::string& source, const std::string& target, unsigned mode) {
  // Only the owner can enter the folder until it is filled and gets its real mode.
  if (::mkdir(target.c_str(), 0700) != 0) {
    const int code = errno;
    throw base::IoError::FromErrno("can't create " + target, code);
  }
  const std::optional<std::vector<std::string>> names = FileWalk::Names(source);
  if (!names) {
    const int code = errno;
    throw base::IoError::FromErrno("can't list " + source, code);
  }
  for (const std::string& name : *names) {
    CopyEntry(files::LauncherPaths::Join('/', source, {name}), files::LauncherPaths::Join('/', target, {name}));
  }
  files::Durable::FlushDirectory(target);
  // Given last, so that a folder without the owner's write permission can still be filled.
  SetMode(target, mode);
}

void MacBundleCopy::CopyFile(const std::string& source, const std::string& target) {
  // Non-blocking and checked to be a regular file: a FIFO in a bundle must not hang the start.
  base::UniqueFd in = base::UniqueFd::Open(source, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  struct stat info {};
  // Asks the open descriptor, not the path, so the type and mode belong to the very file being
  // read.
  if (::fstat(in.Get(), &info) != 0) {
    const int code = errno;
    throw base::IoError::FromErrno("can't look at " + source, code);
  }
  if (!S_ISREG(info.st_mode)) throw base::IoError(source + " is neither a file, a folder nor a link");
  // O_EXCL makes this fail when the name is already taken, so no existing file is overwritten.
  base::UniqueFd out = base::UniqueFd::Open(target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
    if (n < 0) {
      const int code = errno;
      // A signal that interrupts the read loses no data, so it is simply tried again.
      if (code == EINTR) continue;
      throw base::IoError::FromErrno("can't read " + source, code);
    }
    if (n == 0) break;
    base::WriteAll(out.Get(), buffer, static_cast<std::size_t>(n), target);
  }
  // Needs the descriptor, so it comes before the close.
  files::Durable::FlushFile(out.Get(), target);
  out.Reset();
  in.Reset();
  SetMode(target, info.st_mode);
}

}  // namespace velkorand::launcher::core::packaging
