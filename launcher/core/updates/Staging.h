#pragma once
// Tidies a partial folder while a release is built in it: what the release doesn't list goes,
// link entries are laid as relative symbolic links, and the finished tree is flushed to the disk
// folder by folder before it is moved into place. Static functions with no state; they run under
// the installer's run lock (or the launcher stager's), never on the UI thread. Deleting never
// follows a link.
#include <stop_token>
#include <string>
#include <vector>

#include "launcher/core/files/Dir.h"
#include "launcher/core/updates/Manifest.h"

namespace velkorand::launcher::core::updates {

class Staging {
 public:
  // Leaves in `folder` only the entries' paths and the folders above them; a wanted path that is a
  // folder, or a wanted folder that is a file or a link, is deleted too. Throws base::IoError when
  // a folder it walks into can't be listed.
  static void RemoveStrays(const std::string& folder, const std::vector<ManifestEntry>& entries);
  // Lays one link entry (its target text unchanged); throws base::IoError when it can't.
  static void Link(const std::string& folder, const ManifestEntry& link);
  // Flushes every real folder of the tree, deepest first and `folder` itself last.
  static void FlushDirectories(const std::string& folder);

  // The same in an open folder; every folder below it is opened without following a link. The
  // path forms above open `folder` so, too, and refuse a link there.
  static void RemoveStrays(const files::Dir& folder, const std::vector<ManifestEntry>& entries);
  static void Link(const files::Dir& folder, const ManifestEntry& link);
  static void FlushDirectories(const files::Dir& folder);
  // Forces every regular file of the tree to the disk on up to `threads` threads at once, then
  // flushes its folders as FlushDirectories does. One pass once a tree is written costs a
  // journal commit or two, where a flush after each file costs one each. Throws base::IoError
  // with the first failure once every flush under way has ended; once `stop` fires no further
  // file is started, and base::Cancelled is thrown once those under way have ended.
  static void FlushTree(const files::Dir& folder, int threads, std::stop_token stop = {});
};

}  // namespace velkorand::launcher::core::updates
