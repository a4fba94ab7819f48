/*
 * Turns a case name into a path string and creates the folders, links or mount that the path needs
 * inside the temporary home. Several cases are text alone. The bind mount first needs
 * PrivateMounts, and when that or the mount fails, the reason is kept in missing_ instead of being
 * thrown. The destructor undoes the mount only.
 */
#include "tests/support/UnsafeGameRoot.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace velkorand::tests {
namespace {

namespace fs = std::filesystem;

// The flush forces the write to happen now, so a refusal by the kernel shows in the stream's
// state.
bool WriteProcFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// A mount namespace of this test process alone, so a bind mount made in it is seen by nobody
// else and goes with the process: as root directly, else inside a user namespace of its own.
std::string PrivateMounts() {
  // Runs once per process; later calls get the first outcome, success or failure.
  static std::string missing = [] {
    if (::unshare(CLONE_NEWNS) != 0) {
      // Read before unshare, since inside the new user namespace the ids show as the overflow id
      // until they are mapped.
      const uid_t uid = ::geteuid();
      const gid_t gid = ::getegid();
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return std::string("no mount namespace: unshare failed (") + std::strerror(errno) + ")";
      }
      // An unprivileged process may write gid_map only after setgroups is denied.
      WriteProcFile("/proc/self/setgroups", "deny");
      // Maps one id onto itself: for user 1000 the line is "1000 1000 1".
      if (!WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
          !WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
        return std::string("no mount namespace: the user namespace's ids can't be mapped");
      }
    }
    // A new namespace can still share propagation with the old one; marking the whole tree private
    // keeps later mounts from spreading back.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("no private mounts: ") + std::strerror(errno);
    }
    return std::string();
  }();
  return missing;
}

}  // namespace

std::vector<std::string> UnsafeGameRoot::Names() {
  return {"Home",       "HomeSlash",       "Root",      "Empty",           "Relative", "DotDotIntoHome",
          "LinkToHome", "BindMountOfHome", "AboveHome", "DotDotNotMadeYet"};
}

UnsafeGameRoot::UnsafeGameRoot(const std::string& name, const TempHome& home) {
  const fs::path root = home.Root();
  const std::string homeFolder = home.Home().string();
  fs::create_directories(home.Home());
  if (name == "Home") {
    path_ = homeFolder;
  } else if (name == "HomeSlash") {
    path_ = homeFolder + "/";
  } else if (name == "Root") {
    path_ = "/";
  } else if (name == "Empty") {
    path_ = "";
  } else if (name == "Relative") {
    path_ = "velkorand/game";
  } else if (name == "DotDotIntoHome") {
    // "intohome" leads to a folder below the home folder, so its ".." is the home folder, while
    // the text's ".." would only take "intohome" away.
    fs::create_directories(home.Home() / "sub");
    fs::create_directories(root / "elsewhere");
    fs::create_directory_symlink(home.Home() / "sub", root / "elsewhere/intohome");
    path_ = (root / "elsewhere/intohome/..").string();
  } else if (name == "LinkToHome") {
    fs::create_directory_symlink(home.Home(), root / "home-link");
    path_ = (root / "home-link").string();
  } else if (name == "BindMountOfHome") {
    fs::create_directories(root / "bound");
    path_ = (root / "bound").string();
    missing_ = PrivateMounts();
    if (missing_.empty()) {
      if (::mount(homeFolder.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) == 0) {
        // Set only after a successful mount, so the destructor never unmounts a plain folder.
        mounted_ = path_;
      } else {
        missing_ = std::string("the bind mount failed: ") + std::strerror(errno);
      }
    }
  } else if (name == "AboveHome") {
    path_ = root.string();
  } else if (name == "DotDotNotMadeYet") {
    // The folder is not created, so only the text of the path leads back to the home folder.
    path_ = homeFolder + "/not-made-yet/..";
  } else {
    throw std::invalid_argument("no unsafe game root " + name);
  }
}

UnsafeGameRoot::~UnsafeGameRoot() {
  // MNT_DETACH takes the mount out of the tree at once, even while something still uses it.
  if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
}

}  // namespace velkorand::tests
