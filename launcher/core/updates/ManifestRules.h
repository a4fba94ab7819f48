#pragma once
// The rules that make a release safe to lay out on disk on every operating system: path
// components, version names, device names, names that differ only in case, directories against
// files, and symbolic links that stay inside the version folder. Pure functions, safe from any
// thread; a release check costs time in proportion to the size of its entries.
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/updates/Manifest.h"
#include "launcher/core/updates/ManifestRefusedException.h"

namespace velkorand::launcher::core::updates {

class ManifestRules {
 public:
  static constexpr int MaxLinks = 32;  // links in one chain, the first included
  // The longest file or folder name Linux file systems hold (and, for these ASCII names, NTFS and
  // APFS too): a longer one could be packed and signed but never installed.
  static constexpr std::size_t MaxComponentBytes = 255;

  static bool IsValidVersion(std::string_view text);
  static bool IsValidPath(std::string_view text);
  static bool IsValidComponent(std::string_view text);
  // CON, PRN, AUX, NUL, COM0-9 and LPT0-9 in any case, before the first "." of the text.
  static bool IsDeviceName(std::string_view text);
  // A-Z to a-z and nothing else: two texts that fold alike differ only in case.
  static std::string Fold(std::string_view text);

  // The entries of one release and its start file; throws an Invalid refusal naming the first fault.
  static void CheckEntries(const std::vector<ManifestEntry>& entries, const std::string& launch);

  static ManifestRefusedException Invalid(const std::string& detail);
};

}  // namespace velkorand::launcher::core::updates
