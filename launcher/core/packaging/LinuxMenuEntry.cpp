/*
 * Works out where the launcher's desktop file lies and deletes it: PathFor only builds the path,
 * without looking at the disk, and Remove unlinks whatever path it is given.
 */
#include "launcher/core/packaging/LinuxMenuEntry.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include "launcher/core/base/IoError.h"

namespace velkorand::launcher::core::packaging {

std::string LinuxMenuEntry::PathFor(const std::string& home, const files::LauncherPaths::Environment& env) {
  const std::optional<std::string> data = env ? env("XDG_DATA_HOME") : std::nullopt;
  const std::string base = data && !data->empty() && data->front() == '/'
                               ? *data
                               : files::LauncherPaths::Join('/', home, {".local", "share"});
  return files::LauncherPaths::Join('/', base, {"applications", FileName});
}

void LinuxMenuEntry::Remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return;
  const int code = errno;
  // ENOTDIR means that something above the entry isn't a folder, so no entry can be there either.
  if (code == ENOENT || code == ENOTDIR) return;
  throw base::IoError::FromErrno("can't delete " + path, code);
}

}  // namespace velkorand::launcher::core::packaging
