#pragma once
// The link-resolving form of a path, with which start-up recognises the running launcher build
// on Linux whatever symbolic links lead to it. Blocking (reads links); any thread.
#include <string>

namespace velkorand::launcher::core::packaging {

class LinuxPackage {
 public:
  static std::string RealPath(const std::string& path);
};

}  // namespace velkorand::launcher::core::packaging
