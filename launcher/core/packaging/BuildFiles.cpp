/*
 * Turns package files into a flat folder on disk. CheckNames refuses names that can't stand side
 * by side in one folder, and Write replaces the folder and streams each file's content into it.
 * Write doesn't check names itself, so CheckNames has to run before it.
 */
#include "launcher/core/packaging/BuildFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <stdexcept>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/ShownText.h"
#include "launcher/core/files/Dir.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/files/Durable.h"
#include "launcher/core/updates/GameRoot.h"
#include "launcher/core/updates/ManifestRules.h"

namespace velkorand::launcher::core::packaging {

namespace {

void Fill(int target, const std::string& path, const PackageFile& file) {
  base::UniqueFd source = file.Open();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(source.Get(), buffer, sizeof buffer);
    if (n < 0) {
      const int code = errno;
      // A signal interrupted the read before it delivered anything, so trying again loses no
      // content.
      if (code == EINTR) continue;
      throw base::IoError::FromErrno("can't read the content of " + path, code);
    }
    if (n == 0) break;
    base::WriteAll(target, buffer, static_cast<std::size_t>(n), path);
  }
}

}  // namespace

void BuildFiles::CheckNames(const std::vector<PackageFile>& files) {
  std::set<std::string> folded;
  for (const PackageFile& file : files) {
    if (!updates::ManifestRules::IsValidComponent(file.Name)) {
      throw std::invalid_argument("'" + base::ShownText::Escaped(file.Name) + "' is not a valid file name (ADR 2213 § The manifest, Paths)");
    }
    // On a file system that ignores case, "Run" and "run" would be one file.
    if (!folded.insert(updates::ManifestRules::Fold(file.Name)).second) {
      throw std::invalid_argument("'" + base::ShownText::Escaped(file.Name) + "' is named twice (names are compared ignoring case)");
    }
  }
}

void BuildFiles::Write(const std::string& folder, const std::vector<PackageFile>& files) {
  // If anything is still at the path after this, mkdir fails and Write throws, so old files can't
  // mix with the new build. A folder left half written by an earlier failure is cleared here too.
  updates::GameRoot::TryDelete(folder);
  if (::mkdir(folder.c_str(), files::Dir::FolderMode) != 0) {
    const int code = errno;
    throw base::IoError::FromErrno("can't create " + folder, code);
  }
  // Whatever the umask: a build folder others could write to would let them change the build.
  if (::fchmod(files::Dir::OpenRootNoFollow(folder).Fd(), files::Dir::FolderMode) != 0) {
    const int code = errno;
    throw base::IoError::FromErrno("can't set the permissions of " + folder, code);
  }
  for (const PackageFile& file : files) {
    const std::string path = folder + "/" + file.Name;
    const mode_t mode = file.Exec ? 0755 : 0644;
    // O_EXCL makes the open fail when the name already exists, even as a link, so nothing is
    // overwritten or written through.
    base::UniqueFd target = base::UniqueFd::Open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    // The umask may have narrowed the mode; the execute bit is part of what the list proves.
    if (::fchmod(target.Get(), mode) != 0) {
      const int code = errno;
      throw base::IoError::FromErrno("can't set the permissions of " + path, code);
    }
    Fill(target.Get(), path, file);
    files::Durable::FlushFile(target.Get(), path);
  }
  // Flushing a file secures its content but not its name in the folder, which needs this flush of
  // its own.
  files::Durable::FlushDirectory(folder);
}

}  // namespace velkorand::launcher::core::packaging
