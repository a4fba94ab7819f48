#pragma once
// One file of a flat launcher package: its name (one path component), how to open its content,
// and whether it is executable. A plain value; Open is called on the staging worker.
#include <functional>
#include <memory>
#include <string>

#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::packaging {

struct PackageFile {
  std::string Name;
  // Opens the content for reading; throws an I/O error when it can't.
  std::function<base::UniqueFd()> Open;
  bool Exec = false;
};

}  // namespace velkorand::launcher::core::packaging
