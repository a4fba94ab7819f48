#pragma once
// The game roots that must never serve as one, each naming "/", the home folder or one of its
// ancestors in another way: as text, through "..", through links and through a bind mount. The
// settings reader and the uninstall are tested over the same table. Construct on the test's
// thread, after the TempHome it builds in.
#include <string>
#include <vector>

#include "tests/support/TempHome.h"

namespace velkorand::tests {

class UnsafeGameRoot {
 public:
  // "Home", "HomeSlash", "Root", "Empty", "Relative", "DotDotIntoHome", "LinkToHome",
  // "BindMountOfHome", "AboveHome", "DotDotNotMadeYet".
  static std::vector<std::string> Names();

  UnsafeGameRoot(const std::string& name, const TempHome& home);
  ~UnsafeGameRoot();
  UnsafeGameRoot(const UnsafeGameRoot&) = delete;
  UnsafeGameRoot& operator=(const UnsafeGameRoot&) = delete;

  const std::string& Path() const { return path_; }
  // What this machine lacks to build the case (a private mount namespace for the bind mount);
  // empty when it is built.
  const std::string& Missing() const { return missing_; }

 private:
  std::string path_;
  std::string mounted_;
  std::string missing_;
};

}  // namespace velkorand::tests
