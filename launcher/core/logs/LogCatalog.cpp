/*
 * Lists a folder's logs in two stages: ListLogs gathers the matching regular files through one
 * open directory handle, then Read sorts them for display. A listing that fails partway is dropped
 * whole, so Read answers with either the full list or no files. SizeText stands apart and only
 * formats a byte count.
 */
#include "launcher/core/logs/LogCatalog.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>

#include <fmt/format.h>

#include "launcher/core/files/LauncherPaths.h"

namespace velkorand::launcher::core::logs {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The length test must come first: for a shorter name, size() - 4 would wrap around and substr
// would throw. The match is case-sensitive, so "a.LOG" is skipped.
bool IsLogName(std::string_view name) { return name.size() >= 4 && name.substr(name.size() - 4) == ".log"; }

// The files of the folder, or none when listing or reading a file's details failed.
std::optional<std::vector<LogFile>> ListLogs(const std::string& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  std::vector<LogFile> files;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared on each round because a skipped dangling link leaves it set.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return std::nullopt;
      break;
    }
    const std::string_view name = entry->d_name;
    if (!IsLogName(name)) continue;
    struct stat info {};
    // Flag 0 follows links, so a link to a regular file is listed with its target's size and time.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, 0) != 0) {
      // A link whose target is gone is no regular file; any other failure spoils the list.
      struct stat link {};
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
        continue;
      }
      return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) continue;
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                                        std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    files.push_back(LogFile{files::LauncherPaths::Join('/', folder, {name}), std::string(name), modified,
                            static_cast<std::int64_t>(info.st_size)});
  }
  return files;
}

}  // namespace

std::string LogFile::SizeText(std::int64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  // Tenths rounded half away from zero, in integers so that no size loses precision.
  const auto n = static_cast<std::uint64_t>(bytes);
  const std::uint64_t unit = n < 1048576 ? 1024 : 1048576;
  // Whole units and remainder are scaled apart, so that n * 10 can't overflow. For 1536 bytes: 1 *
  // 10 + (5120 + 512) / 1024 = 15, shown as "1.5 KB".
  const std::uint64_t tenths = n / unit * 10 + (n % unit * 10 + unit / 2) / unit;
  return fmt::format("{}.{} {}", tenths / 10, tenths % 10, unit == 1024 ? "KB" : "MB");
}

LogSource LogCatalog::Read(const std::string& title, const std::string& folder) {
  std::vector<LogFile> files = ListLogs(folder).value_or(std::vector<LogFile>{});
  std::sort(files.begin(), files.end(), [](const LogFile& a, const LogFile& b) {
    // Equal times fall back to the name, since readdir promises no order.
    if (a.ModifiedUtc != b.ModifiedUtc) return a.ModifiedUtc > b.ModifiedUtc;
    return a.Name < b.Name;
  });
  return LogSource{title, folder, std::move(files)};
}

}  // namespace velkorand::launcher::core::logs
