/*
 * Gathers the folders an uninstall works on, takes the app bundle out of its place and deletes the
 * stored secrets. MoveApp first tries a plain rename into the launcher folder and, when that lies
 * on another volume, deletes the bundle next to where it was. An empty result means that the
 * system refused, while unexpected I/O errors are thrown.
 */
#include "launcher/core/packaging/MacUninstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "launcher/core/account/SessionStores.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/files/Durable.h"
#include "launcher/core/packaging/AccessKeyLeftovers.h"
#include "launcher/core/packaging/FileWalk.h"
#include "launcher/core/packaging/LauncherLayout.h"
#include "launcher/core/packaging/LauncherStateFile.h"
#include "launcher/core/packaging/MacBundleSwap.h"

namespace velkorand::launcher::core::packaging {

namespace {

// The text before the last slash: "/Applications/X.app" gives "/Applications", "/X.app" gives "/",
// and a bare "X.app" gives ".".
std::string Parent(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

}  // namespace

UninstallPlaces MacUninstall::Places(const std::string& applicationsFolder, const std::string& home,
                                     const std::string& gameRoot) {
  const files::LauncherPaths paths = files::LauncherPaths::Resolve(1, home, "", {});
  UninstallPlaces places;
  places.GameRoot = gameRoot;
  // Stays empty when no state folder can be derived from the home folder.
  places.LauncherDir = LauncherStateFile::DirectoryFor(1, home, "", {}).value_or("");
  places.Logs = paths.Logs;
  places.Settings = paths.Settings;
  places.Home = home;
  places.App = files::LauncherPaths::Join('/', applicationsFolder, {MacBundleSwap::BundleName});
  return places;
}

std::optional<std::string> MacUninstall::MoveApp(const std::string& bundle, const std::string& launcherFolder,
                                                 const CanDelete& canDelete) {
  const std::string target = files::LauncherPaths::Join('/', launcherFolder, {"uninstalling"});
  // A sibling of the bundle, so that renaming to it stays within one folder and can't fail for
  // crossing volumes.
  const std::string hidden = files::LauncherPaths::Join('/', Parent(bundle), {".Velkorand Launcher.app.uninstalling"});
  LauncherUninstall::Remove(hidden);
  struct stat info {};
  // lstat judges a symbolic link itself, not its target. With no folder or link at the path there
  // is nothing to move, and target is returned without being created or cleared here.
  if (::lstat(bundle.c_str(), &info) != 0 || !(S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode))) return target;

  // Clears what an earlier attempt left, so the bundle moves into an empty folder.
  LauncherUninstall::Remove(target);
  LauncherLayout::CreateDurably(target);
  try {
    files::Durable::Native::Rename(bundle, files::LauncherPaths::Join('/', target, {MacBundleSwap::BundleName}), false);
    return target;
  } catch (const base::IoError& error) {
    // A refusal ends the attempt with the bundle still in place. Only EXDEV, a rename across
    // volumes, goes on to the code below; other errors are rethrown.
    if (MacBundleSwap::IsRefusal(error)) return std::nullopt;
    if (error.Code() != EXDEV) throw;
  }
  // Another volume: delete the bundle where it is, but only when all of it can go, so that a
  // half-deleted bundle is never left behind.
  if (!(canDelete ? canDelete(bundle) : CanDeleteTree(bundle))) return std::nullopt;
  // The rename takes the bundle off its visible name in one step, before the slow delete starts.
  // It stands outside the try, so its own failure is thrown to the caller.
  files::Durable::Native::Rename(bundle, hidden, false);
  try {
    LauncherUninstall::Remove(hidden);
  } catch (const base::IoError&) {
    files::Durable::Native::Rename(hidden, bundle, false);
    return std::nullopt;
  }
  // On this path target is an empty folder, since the bundle was deleted where it stood.
  return target;
}

bool MacUninstall::CanDeleteTree(const std::string& folder) {
  // Listing a folder needs read permission, and removing its entries needs write and search.
  // Permissions of plain files aren't checked, because removing a file depends on its folder.
  if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) return false;
  const std::optional<std::vector<std::string>> names = FileWalk::Names(folder);
  if (!names) return false;
  for (const std::string& name : *names) {
    const std::string path = files::LauncherPaths::Join('/', folder, {name});
    if (FileWalk::IsDirectory(path) && !CanDeleteTree(path)) return false;
  }
  return true;
}

void MacUninstall::RemoveKeychainItems(const StoreFor& storeFor) {
  for (const account::SecretItem* item : {&account::SessionStores::Item, &AccessKeyLeftovers::Item}) {
    // storeFor must return a store for each item, as the result is used unchecked. An exception
    // from the first Delete leaves the second item untouched.
    storeFor(*item)->Delete();
  }
}

}  // namespace velkorand::launcher::core::packaging
