#pragma once
// Copies a bundle tree as it is: folders with their permission bits, files byte for byte and
// forced to the disk, symbolic links as links with the same target text (never followed).
// Blocking; the start-up thread of the self-update, or a worker.
#include <string>

namespace velkorand::launcher::core::packaging {

class MacBundleCopy {
 public:
  // Throws base::IoError, also when the target already exists.
  static void Copy(const std::string& source, const std::string& target);

 private:
  static void CopyEntry(const std::string& source, const std::string& target);
  static void CopyFolder(const std::string& source, const std::string& target, unsigned mode);
  static void CopyFile(const std::string& source, const std::string& target);
};

}  // namespace velkorand::launcher::core::packaging
