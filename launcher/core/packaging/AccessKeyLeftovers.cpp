#include "launcher/core/packaging/AccessKeyLeftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::packaging {

namespace {

constexpr std::string_view kPrefix = "access-key-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kDigits = 32;

}  // namespace

bool AccessKeyLeftovers::IsHandoffName(std::string_view name) {
  if (name.size() != kPrefix.size() + kDigits + kSuffix.size()) return false;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  for (const char c : name.substr(kPrefix.size(), kDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

int AccessKeyLeftovers::SweepLeftovers(const std::string& folder) {
  // Listed through a descriptor of the folder, and each file deleted relative to it: a folder
  // swapped for a link half-way can't turn the sweep onto another folder's files.
  base::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!dir) return 0;
  const int listFd = ::dup(dir.Get());
  if (listFd < 0) return 0;
  DIR* listing = ::fdopendir(listFd);
  if (listing == nullptr) {
    ::close(listFd);
    return 0;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    if (IsHandoffName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(listing);

  int count = 0;
  for (const std::string& name : names) {
    struct stat info {};
    // Only files: a folder that happens to carry the name is not ours to remove.
    if (::fstatat(dir.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) continue;
    if (::unlinkat(dir.Get(), name.c_str(), 0) == 0) ++count;
  }
  return count;
}

}  // namespace velkorand::launcher::core::packaging
