#include "launcher/core/updates/Staging.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "launcher/core/base/IoError.h"

namespace velkorand::launcher::core::updates {
namespace {

void Tidy(const files::Dir& folder, const std::string& relative, const std::set<std::string>& files,
          const std::set<std::string>& folders) {
  for (const std::string& child : folder.List()) {
    const std::string name = relative.empty() ? child : relative + "/" + child;
    if (folder.IsRealFolder(child)) {
      if (folders.contains(name)) {
        Tidy(folder.OpenChild(child), name, files, folders);
      } else {
        folder.Remove(child);
      }
    } else if (!files.contains(name)) {
      folder.Remove(child);
    }
  }
}

}  // namespace

void Staging::RemoveStrays(const std::string& folder, const std::vector<ManifestEntry>& entries) {
  RemoveStrays(files::Dir::OpenRootNoFollow(folder), entries);
}

void Staging::Link(const std::string& folder, const ManifestEntry& link) {
  std::optional<files::Dir> dir = files::Dir::TryOpenRootNoFollow(folder);
  if (!dir && errno == ENOENT) dir = files::Dir::MakeRoot(folder);
  if (!dir) dir = files::Dir::OpenRootNoFollow(folder);  // throws the reason
  Link(*dir, link);
}

void Staging::FlushDirectories(const std::string& folder) { FlushDirectories(files::Dir::OpenRootNoFollow(folder)); }

void Staging::RemoveStrays(const files::Dir& folder, const std::vector<ManifestEntry>& entries) {
  std::set<std::string> files;
  std::set<std::string> folders;
  for (const ManifestEntry& entry : entries) {
    files.insert(entry.Path);
    for (std::size_t slash = entry.Path.find('/'); slash != std::string::npos; slash = entry.Path.find('/', slash + 1)) {
      folders.insert(entry.Path.substr(0, slash));
    }
  }
  Tidy(folder, "", files, folders);
}

void Staging::Link(const files::Dir& folder, const ManifestEntry& link) {
  const std::string target = link.SymlinkTarget.value_or("");
  const std::size_t slash = link.Path.rfind('/');
  const std::string name = slash == std::string::npos ? link.Path : link.Path.substr(slash + 1);
  const files::Dir parent = slash == std::string::npos ? folder.Duplicate() : folder.MakePath(link.Path.substr(0, slash));
  if (parent.ReadLink(name) == target) return;
  parent.Remove(name);
  parent.MakeLink(name, target);
}

void Staging::FlushDirectories(const files::Dir& folder) {
  for (const std::string& child : folder.List()) {
    if (folder.IsRealFolder(child)) FlushDirectories(folder.OpenChild(child));
  }
  folder.Flush();
}

}  // namespace velkorand::launcher::core::updates
