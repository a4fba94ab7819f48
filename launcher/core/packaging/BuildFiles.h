#pragma once
// Writes a flat launcher package into a folder: names checked first, each file created new with
// its permissions, filled, flushed, and the folder flushed last. Blocking; the staging worker only.
#include <string>
#include <vector>

#include "launcher/core/packaging/PackageFile.h"

namespace velkorand::launcher::core::packaging {

class BuildFiles {
 public:
  // Throws std::invalid_argument (parameter "files") for a name that is no single valid path
  // component, or two names that are the same ignoring case.
  static void CheckNames(const std::vector<PackageFile>& files);
  // Replaces `folder` by a folder holding exactly the files.
  static void Write(const std::string& folder, const std::vector<PackageFile>& files);
};

}  // namespace velkorand::launcher::core::packaging
