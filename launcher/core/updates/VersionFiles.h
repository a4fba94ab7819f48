#pragma once
// Whether a folder holds a release's files exactly: links with their exact target text, regular
// files with their size, owner-execute bit and SHA-256. Static functions without state, safe to run
// on several threads at once (the installer hashes intact files in parallel).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/updates/Manifest.h"

namespace velkorand::launcher::core::updates {

class VersionFiles {
 public:
  using Progress = std::function<void(std::int64_t hashedSoFar)>;

  static constexpr std::int64_t ReadSize = 1048576;

  // Same paths, sizes, hashes, executable flags and link targets; chunks aren't compared.
  static bool Same(const std::vector<ManifestEntry>& a, const std::vector<ManifestEntry>& b);
  // The paths of the entries the folder doesn't hold, in entry order.
  static std::vector<std::string> Damaged(const std::string& folder, const std::vector<ManifestEntry>& entries);
  // Never throws for I/O: a file that can't be read is not held. `progress` gets the bytes hashed
  // so far in this file after each read.
  static bool Holds(const std::string& folder, const ManifestEntry& entry, const Progress& progress = {});
  // The relative paths of the links in the folder's tree that no link entry lists, in the order
  // the walk meets them: a folder of the release swapped for a link is damage, wherever it leads.
  // Real folders are walked without following a link; what can't be listed is skipped.
  static std::vector<std::string> UnlistedLinks(const std::string& folder, const std::vector<ManifestEntry>& entries);
};

}  // namespace velkorand::launcher::core::updates
