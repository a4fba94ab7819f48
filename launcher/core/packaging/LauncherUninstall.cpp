/*
 * Deletes the game's folders and then the launcher's own, and turns the outcome into a result with
 * text for the user. Run asks Refusal first, which deletes nothing, and then works through its
 * steps in a fixed order, with the lock file and the settings folder last. Before a step it notes
 * in a local, current, what is about to go, so that when the step throws, the message can name it
 * and Left can work out what remains. The path helpers above the class serve mainly
 * IsSafeGameRoot, which compares paths with their links resolved.
 */
#include "launcher/core/packaging/LauncherUninstall.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "launcher/core/account/SecretStoreException.h"
#include "launcher/core/base/BuildConfig.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/files/Dir.h"
#include "launcher/core/files/Durable.h"
#include "launcher/core/packaging/FileWalk.h"
#include "launcher/core/packaging/LauncherLayout.h"
#include "launcher/core/packaging/MacUninstall.h"
#include "launcher/core/packaging/OrdinalText.h"
#include "launcher/core/updates/GameRoot.h"

namespace velkorand::launcher::core::packaging {

namespace {

// A link that leads to itself would otherwise make Resolved recurse without end.
constexpr int MaxLinkDepth = 40;

std::string Join(const std::string& base, std::string_view part) { return files::LauncherPaths::Join('/', base, {part}); }

bool IsLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The absolute path with "." and ".." worked out and no doubled or trailing separators, as the
// paths are compared; the file system is not asked.
std::string FullPath(std::string_view path) {
  // Kept parts form a stack that ".." pops, so "/a/./b//../c/" leaves "a" and "c" and gives
  // "/a/c".
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t cut = path.find('/');
    const std::string_view part = path.substr(0, cut);
    if (part == "..") {
      // At the root ".." has nothing to pop and is dropped, so "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
  }
  std::string full;
  for (std::string_view part : parts) {
    full += '/';
    full += part;
  }
  return full.empty() ? "/" : full;
}

std::string Parent(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos || cut == 0 ? "/" : path.substr(0, cut);
}

std::string WithoutTrailingPeriods(std::string text) {
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Joins for a sentence: two items give "a and b", three give "a, b and c", and none gives an empty
// text.
std::string ListOf(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

LauncherUninstall::LauncherUninstall(UninstallPlaces places, Flag gameRunning, Flag holdsLock, Action removeMenuEntry,
                                     Action releaseLock, Action removeKeychainItems)
    : places_(std::move(places)),
      gameRunning_(std::move(gameRunning)),
      holdsLock_(std::move(holdsLock)),
      removeMenuEntry_(std::move(removeMenuEntry)),
      releaseLock_(std::move(releaseLock)),
      removeKeychainItems_(std::move(removeKeychainItems)) {}

bool LauncherUninstall::OfferedOn(int os, bool installed) { return installed && (os == 1 || os == 2); }

// App stays unset here, so on Linux Run skips the bundle step and removing the launcher folder is
// what counts as removing the launcher.
UninstallPlaces LauncherUninstall::LinuxPlaces(const std::string& home, const files::LauncherPaths::Environment& env,
                                               const std::string& gameRoot) {
  const files::LauncherPaths paths = files::LauncherPaths::Resolve(2, home, "", env);
  UninstallPlaces places;
  places.GameRoot = gameRoot;
  places.LauncherDir = LauncherLayout::DirectoryFor(2, home, "", env).value_or("");
  places.Logs = paths.Logs;
  places.Settings = paths.Settings;
  places.Home = home;
  return places;
}

// The checks go from what the user can fix at once to the settings, and the first that fails
// decides the message. The choice plays no part in them.
std::optional<UninstallResult> LauncherUninstall::Refusal(const UninstallChoice&) const {
  // A missing gameRunning_ counts as no game running, while a missing holdsLock_ below counts as
  // no lock and refuses.
  if (gameRunning_ && gameRunning_()) {
    return UninstallResult{UninstallOutcome::Refused,
                           "Close the game first: the launcher can't be uninstalled while a game it started is running.",
                           false};
  }
  if (!holdsLock_ || !holdsLock_()) {
    return UninstallResult{UninstallOutcome::Refused,
                           "This launcher doesn't hold its lock, so it can't uninstall. Close it, start it again, then "
                           "uninstall.",
                           false};
  }
  if (!IsSafeGameRoot(places_.GameRoot, places_.Home)) {
    return UninstallResult{UninstallOutcome::Refused, UnsafeGameRoot(places_.GameRoot), false};
  }
  return std::nullopt;
}

std::string LauncherUninstall::UnsafeGameRoot(const std::string& gameRoot) {
  return "The game data root in Settings, \"" + gameRoot +
         "\", isn't a folder the launcher can uninstall from. Set it to the folder the game is installed in, then "
         "uninstall again.";
}

bool LauncherUninstall::IsSafeGameRoot(const std::string& gameRoot, const std::string& home) {
  if (!gameRoot.starts_with('/') || !home.starts_with('/')) return false;
  // FullPath also drops a trailing slash, without which lstat would follow a link such as
  // "/data/game/" and IsLink would miss it.
  const std::string root = FullPath(gameRoot);
  // This has to come before the resolving, after which a link can no longer be told from its
  // target. Links further up the path are accepted.
  if (IsLink(root)) return false;
  const std::string resolvedRoot = Resolved(root);
  const std::string resolvedHome = Resolved(FullPath(home));
  if (resolvedRoot == "/") return false;
  // Case is ignored because a file system may treat two spellings as one folder; where it doesn't,
  // this only refuses more. The slash added below keeps whole names apart: "/home/al" isn't taken
  // for a folder above "/home/alice".
  if (OrdinalText::EqualsIgnoringCase(resolvedRoot, resolvedHome)) return false;
  // The home folder is never below the game root: an uninstall would take it along.
  return !OrdinalText::StartsWithIgnoringCase(resolvedHome, resolvedRoot + "/");
}

// Walks the path from the root and replaces each link by its resolved target before going on. With
// "/a/link" pointing to "../c", "/a/link/b" becomes "/a/../c", then "/c", and ends as "/c/b". The
// depth grows only for links met inside a link's target, not for links side by side in one path.
std::string LauncherUninstall::Resolved(const std::string& path, int depth) {
  if (depth > MaxLinkDepth) throw base::IoError("Too many links resolving " + path, ELOOP);
  std::string built;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t cut = rest.find('/');
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (part.empty()) continue;
    built += '/';
    built += part;
    struct stat info {};
    // A part that doesn't exist or can't be looked at is kept as written, so a path that isn't
    // there yet still resolves.
    if (::lstat(built.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
    // The spare room covers file systems that report a link's size as zero, and a link that grew
    // since lstat.
    std::vector<char> target(static_cast<std::size_t>(info.st_size) + 1 + 4096);
    const ssize_t n = ::readlink(built.c_str(), target.data(), target.size());
    if (n < 0) {
      const int code = errno;
      throw base::IoError::FromErrno("can't read the link " + built, code);
    }
    const std::string text(target.data(), static_cast<std::size_t>(n));
    // A relative target counts from the folder that holds the link, and that folder is already
    // resolved in built.
    const std::string full = FullPath(text.starts_with('/') ? text : Parent(built) + "/" + text);
    built = Resolved(full, depth + 1);
    // The next part brings its own slash, so a root left in place would give "//name".
    if (built == "/") built.clear();
  }
  return built.empty() ? "/" : built;
}

void LauncherUninstall::Remove(const std::string& path) {
  // The folder above may be reached through links (a data folder kept on another disk); what is
  // removed is never followed: a link in its place goes as the link, its target stays.
  const std::size_t cut = path.find_last_of('/');
  const std::string parent = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  // A path that is empty or ends in a slash has no last name, and nothing is deleted for it.
  if (name.empty() || name == "." || name == "..") return;
  std::optional<files::Dir> folder = files::Dir::TryOpenRoot(parent);
  if (!folder) {
    // Copied at once, because building the message can change errno.
    const int code = errno;
    // Without the folder above, the entry can't exist either, so there is nothing to delete.
    if (code == ENOENT) return;
    throw base::IoError::FromErrno("can't delete " + path, code);
  }
  if (const int failed = folder->Remove(name); failed != 0) throw base::IoError::FromErrno("can't delete " + path, failed);
}

bool LauncherUninstall::IsTemporaryOf(std::string_view name, std::string_view target) {
  return files::Durable::TemporaryTarget(name) == target;
}

// Clears what interrupted writes of "current" and "previous" left in the game root. Left there,
// they would keep the root from being empty, and Run removes it only when it is.
void LauncherUninstall::RemoveRootTemporaries(const std::string& gameRoot) {
  if (!FileWalk::IsDirectory(gameRoot)) return;
  const std::optional<std::vector<std::string>> names = FileWalk::Names(gameRoot);
  if (!names) {
    const int code = errno;
    throw base::IoError::FromErrno("can't list " + gameRoot, code);
  }
  for (const std::string& name : *names) {
    if (!IsTemporaryOf(name, "current") && !IsTemporaryOf(name, "previous")) continue;
    const std::string path = Join(gameRoot, name);
    if (FileWalk::IsDirectory(path)) continue;
    // ENOENT means the file went away since the listing, which is as good as deleting it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      const int code = errno;
      throw base::IoError::FromErrno("can't delete " + path, code);
    }
  }
}

// Lists the places in the order Run removes them and starts at the one that holds current, since
// those before it are gone. Stopped inside the logs folder with only Logs chosen, it names the
// logs folder and launcher.lock, but not the launcher folder.
std::string LauncherUninstall::Left(const UninstallPlaces& places, const std::string& current,
                                    const UninstallChoice& choice) {
  std::vector<std::string> list{places.LauncherDir};
  if (choice.Logs) list.push_back(places.Logs);
  // With the settings chosen, their folder takes the lock file along, so the file needs no mention
  // of its own.
  list.push_back(choice.Settings ? places.Settings : Join(places.Settings, "launcher.lock"));
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (current == list[i] || current.starts_with(list[i] + "/")) {
      return ListOf(std::vector<std::string>(list.begin() + static_cast<std::ptrdiff_t>(i), list.end()));
    }
  }
  // Current lies in none of the places, so it is named first and all of them are still to do.
  list.insert(list.begin(), current);
  return ListOf(list);
}

UninstallResult LauncherUninstall::Run(const UninstallChoice& choice) {
  // Outside the try, so an error thrown by the checks reaches the caller instead of becoming a
  // Failed result.
  if (std::optional<UninstallResult> refused = Refusal(choice)) return *refused;
  std::string current;
  bool launcherGone = false;
  bool appLeft = false;
  bool failed = false;
  std::string failure;
  try {
    for (std::string_view entry : GameEntries) {
      current = Join(places_.GameRoot, entry);
      Remove(current);
    }
    current = places_.GameRoot;
    RemoveRootTemporaries(places_.GameRoot);
    if (FileWalk::IsDirectory(places_.GameRoot)) {
      const std::optional<std::vector<std::string>> left = FileWalk::Names(places_.GameRoot);
      // The root goes only when nothing is left in it: files the game entries don't cover keep it
      // in place, and so does a listing that fails.
      if (left && left->empty() && ::rmdir(places_.GameRoot.c_str()) != 0) {
        const int code = errno;
        throw base::IoError::FromErrno("can't delete " + places_.GameRoot, code);
      }
    }
    // An empty current stands for the menu entry in the failure message below.
    current.clear();
    if (removeMenuEntry_) removeMenuEntry_();
    if (choice.Settings) {
      current = KeychainItems;
      if (removeKeychainItems_) removeKeychainItems_();
    }
    if (places_.App) {
      current = *places_.App;
      if (const std::optional<std::string> folder = MacUninstall::MoveApp(*places_.App, places_.LauncherDir)) {
        // Set before the delete: the bundle has already left its place, so a failure from here on
        // must not tell the user to start the launcher again.
        launcherGone = true;
        current = *folder;
        Remove(*folder);
      } else {
        // Not an error: the remaining steps still run, and the result becomes AppLeft at the end.
        appLeft = true;
      }
    }
    current = places_.LauncherDir;
    Remove(places_.LauncherDir);
    if (!appLeft) launcherGone = true;
    if (choice.Logs) {
      current = places_.Logs;
      Remove(places_.Logs);
    }
    current = Join(places_.Settings, "launcher.lock");
    // The lock is held through every step above and given up only now, when just its own file and
    // the settings are left.
    if (releaseLock_) releaseLock_();
    Remove(current);
    if (choice.Settings) {
      current = places_.Settings;
      Remove(places_.Settings);
    }
  } catch (const base::IoError& error) {
    failed = true;
    failure = error.what();
  } catch (const account::SecretStoreException& error) {
    failed = true;
    failure = error.what();
  }
  // A failure outranks a bundle left behind, since this text claims that everything else is
  // removed.
  if (!failed && appLeft) {
    return {UninstallOutcome::AppLeft,
            "Everything else is removed, but this Mac doesn't let the launcher delete itself from Applications. Quit "
            "it, then drag Velkorand Launcher from Applications to the Trash, which asks for an administrator's "
            "password.",
            false};
  }
  if (!failed) return {UninstallOutcome::Done, "", launcherGone};

  // The message closes with its own period after the bracket, so the periods that end the error
  // text are cut.
  const std::string text = "The uninstall stopped: " + (current.empty() ? "the launcher's menu entry" : current) +
                           " couldn't be removed (" + WithoutTrailingPeriods(failure) + ").";
  // With the launcher still there the user can simply run it again; once it is gone, the text
  // below has to list what to delete by hand.
  if (!launcherGone) return {UninstallOutcome::Failed, text + " Close whatever is using it, then uninstall again.", false};
  return {UninstallOutcome::Failed,
          text + " The launcher is already removed: to finish, delete " + Left(places_, current, choice) +
              " by hand, or download the launcher again from " + base::LauncherDownloadPage + " and uninstall from it.",
          true};
}

}  // namespace velkorand::launcher::core::packaging
