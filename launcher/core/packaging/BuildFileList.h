#pragma once
// The N.files list that proves a staged launcher build complete: one line an entry, sorted by
// name, "<sha256> <size> <kind> <name>\n" with kind "x" (executable file), "-" (file) or "l"
// (symbolic link, hashed over its target's text). A build counts as staged only while its list
// matches its folder exactly. Pure functions over files; safe from any thread, blocking.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/packaging/PackageFile.h"
#include "launcher/core/updates/Manifest.h"

namespace velkorand::launcher::core::packaging {

class BuildFileList {
 public:
  struct Entry {
    std::string Hash;
    std::int64_t Size = 0;
    char Kind = '-';
    std::string Name;

    bool operator==(const Entry&) const = default;
  };

  // The list of a package written into `folder` (hashes and lengths read from the disk).
  static std::string Of(const std::string& folder, const std::vector<PackageFile>& files);
  // The list of a release's entries as the manifest names them.
  static std::string Of(const std::vector<updates::ManifestEntry>& entries);
  // None for any text that isn't a list.
  static std::optional<std::vector<Entry>> Parse(std::string_view text);
  // Whether the list at `listPath` names exactly what `folder` holds; false on any error.
  static bool Matches(const std::string& listPath, const std::string& folder);
  // Lower-case hex SHA-256 of the file's bytes; throws an I/O error.
  static std::string Hash(const std::string& path);
};

}  // namespace velkorand::launcher::core::packaging
