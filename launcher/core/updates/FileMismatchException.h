#pragma once
// A file of a build that doesn't hold what its release lists once it is written: the disk lost or
// changed it. An I/O error, so it may travel where they do. Immutable.
#include <string>

#include "launcher/core/base/IoError.h"

namespace velkorand::launcher::core::updates {

class FileMismatchException : public base::IoError {
 public:
  explicit FileMismatchException(const std::string& path)
      : base::IoError(path + " failed verification after it was written") {}
  static constexpr const char* TypeName() noexcept { return "FileMismatchException"; }
};

}  // namespace velkorand::launcher::core::updates
