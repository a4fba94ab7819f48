/*
 * Runs the uninstall on real folder trees in a temporary home and compares what is left. The base
 * fixture fills each place the launcher uses, adds files of other programs, and passes callbacks
 * that note their order in events_ and can be told to fail. A run refuses before touching
 * anything, stops partway with a message, or finishes; the order of its steps decides what
 * survives a stop. The Mac fixture adds an application bundle, and two parameterized fixtures go
 * through the refusals. Callbacks and flags live in the fixture, so an uninstall object mustn't
 * outlast the test.
 */
#include "launcher/core/packaging/LauncherUninstall.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "launcher/core/account/SecretStoreException.h"
#include "launcher/core/account/SecretStores.h"
#include "launcher/core/base/ChildProcess.h"
#include "launcher/core/packaging/AccessKeyLeftovers.h"
#include "launcher/core/packaging/LauncherLayout.h"
#include "launcher/core/packaging/MacUninstall.h"
#include "launcher/core/files/GameRootRule.h"
#include "tests/launcher/core/packaging/MacBundleFixture.h"
#include "tests/support/Need.h"
#include "tests/support/UnsafeGameRoot.h"

namespace velkorand::launcher::core::packaging {
namespace {

namespace fs = std::filesystem;

// 32 lowercase hex digits, the form the random part of a pointer's temporary file must have.
const std::string Hex = "0123456789abcdef0123456789abcdef";
const std::string Page = "https://velkorand.com/launcher";

// A folder the kernel refuses to change, even for root, while it lives (the immutable attribute).
class Immutable {
 public:
  // Sets the attribute by running chattr. Where the tool is missing or the file system or the
  // user's rights don't allow it, Set() stays false and the test has to skip itself.
  explicit Immutable(fs::path path) : path_(std::move(path)) { set_ = Chattr("+i"); }
  // Has to run before the temporary home is deleted, or the folder couldn't be removed; a local
  // object in the test does, since it ends before the fixture's members.
  ~Immutable() {
    if (set_) Chattr("-i");
  }
  bool Set() const { return set_; }

 private:
  // A tool that can't be started counts as a failure like a nonzero exit code, so the caller sees
  // one answer for both.
  bool Chattr(const char* flag) const {
    try {
      const auto child = base::ChildProcess::Spawn("chattr", {flag, path_.string()}, {});
      child->Wait();
      return child->ExitCode() == 0;
    } catch (const std::exception&) {
      return false;
    }
  }
  fs::path path_;
  bool set_ = false;
};

// Every path below a folder, not following links.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> paths;
  // By default this iterator lists a link to a folder but doesn't enter it. The root itself isn't
  // part of the result.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    paths.insert(it->path().string());
  }
  return paths;
}

class LauncherUninstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    places_ = LauncherUninstall::LinuxPlaces(home_.Home().string(), files::LauncherPaths::ProcessEnvironment,
                                             root_.string());
    tests::WriteFile(root_ / "current", "1.0");
    tests::WriteFile(root_ / "previous", "0.9");
    tests::WriteFile(root_ / "manifests/1.0.json", "{}");
    tests::WriteFile(root_ / "versions/1.0/game.pck", "game");
    // What an interrupted change of the current or previous pointer leaves behind; the uninstall
    // has to recognize both names.
    tests::WriteFile(root_ / (".current." + Hex + ".tmp"), "1.1");
    tests::WriteFile(root_ / (".previous." + Hex + ".tmp"), "1.0");
    tests::WriteFile(fs::path(places_.LauncherDir) / "builds/41/velkorand-launcher", "launcher");
    tests::WriteFile(fs::path(places_.LauncherDir) / "state.json", R"({"schema":1})");
    tests::WriteFile(fs::path(places_.Logs) / "launcher.log", "log");
    tests::WriteFile(fs::path(places_.Settings) / "settings.json", "{}");
    // Kept apart from the settings because it goes even when the settings stay.
    tests::WriteFile(fs::path(places_.Settings) / "launcher.lock", "");
    // Things that are not the launcher's stay.
    tests::WriteFile(home_.DataHome() / "other-app/data", "other");
    tests::WriteFile(home_.ConfigHome() / "other-app.conf", "other");
  }

  // The callbacks read the flags when they are called, so a test may set a flag any time before
  // Run. Each one notes its event before it throws, so a failed step still appears in events_.
  LauncherUninstall Uninstall(UninstallPlaces places) {
    return LauncherUninstall(
        std::move(places), [this] { return gameRunning_; }, [this] { return holdsLock_; },
        [this] {
          events_.push_back("menu entry");
          // Ends in a full stop, which the uninstall has to drop when it puts the text in
          // parentheses inside its own message.
          if (menuFails_) throw base::IoError("the menu can't be changed.");
        },
        [this] { events_.push_back("release lock"); },
        [this] {
          events_.push_back("keychain");
          if (keychainFails_) {
            // Another exception type than the menu's, so both kinds have to be turned into a
            // Failed result.
            throw account::SecretStoreException("The remembered sign-in couldn't be deleted (status -25308).");
          }
        });
  }
  LauncherUninstall Uninstall() { return Uninstall(places_); }

  tests::TempHome home_;
  // Built from home_, so home_ has to stay declared first.
  fs::path root_ = home_.DataHome() / "velkorand/game";
  UninstallPlaces places_;
  bool gameRunning_ = false;
  bool holdsLock_ = true;
  bool menuFails_ = false;
  bool keychainFails_ = false;
  std::vector<std::string> events_;
};

TEST_F(LauncherUninstallTest, TheLinuxPlacesComeFromTheUsersFolders) {
  // The last member is the application bundle, which Linux doesn't have.
  EXPECT_EQ(places_, (UninstallPlaces{root_.string(), (home_.DataHome() / "velkorand/launcher").string(),
                                      (home_.StateHome() / "velkorand/logs").string(),
                                      (home_.ConfigHome() / "velkorand").string(), home_.Home().string(),
                                      std::nullopt}));
}

TEST_F(LauncherUninstallTest, RemovesExactlyTheLinuxPlaces) {
  const std::set<std::string> before = Tree(home_.Root());
  // The first option removes the logs, the second the settings along with the stored sign-in.
  EXPECT_EQ(Uninstall().Run({true, true}), (UninstallResult{UninstallOutcome::Done, "", true}));
  // The lock is released last of the three, after the steps that can still fail through a
  // callback.
  EXPECT_EQ(events_, (std::vector<std::string>{"menu entry", "keychain", "release lock"}));
  // Built from the tree before the run, so anything removed beyond the four places fails the
  // comparison. Parent folders such as velkorand in the data folder aren't below a place and are
  // expected to stay, though empty.
  std::set<std::string> expected;
  for (const std::string& path : before) {
    const bool removed = path.starts_with(root_.string()) || path.starts_with(places_.LauncherDir) ||
                         path.starts_with(places_.Logs) || path.starts_with(places_.Settings);
    if (!removed) expected.insert(path);
  }
  EXPECT_EQ(Tree(home_.Root()), expected);
}

TEST_F(LauncherUninstallTest, KeepsTheLogsTheSettingsAndTheUsersOwnFilesUnlessAsked) {
  // Three things that look close to the game's own: an unknown folder, a temporary of an unknown
  // pointer, and one of a known pointer with only four digits.
  tests::WriteFile(root_ / "my-screenshots/1.png", "png");
  tests::WriteFile(root_ / (".other." + Hex + ".tmp"), "not ours");
  tests::WriteFile(root_ / ".current.0123.tmp", "not ours either");
  EXPECT_EQ(Uninstall().Run({false, false}), (UninstallResult{UninstallOutcome::Done, "", true}));
  // No keychain event: keeping the settings keeps the remembered sign-in too.
  EXPECT_EQ(events_, (std::vector<std::string>{"menu entry", "release lock"}));
  // The game's own entries are gone, and the root folder stays because it still holds the user's
  // files.
  EXPECT_EQ(Tree(root_), (std::set<std::string>{(root_ / "my-screenshots").string(),
                                                (root_ / "my-screenshots/1.png").string(),
                                                (root_ / (".other." + Hex + ".tmp")).string(),
                                                (root_ / ".current.0123.tmp").string()}));
  EXPECT_FALSE(fs::exists(places_.LauncherDir));
  EXPECT_TRUE(fs::exists(fs::path(places_.Logs) / "launcher.log"));
  EXPECT_TRUE(fs::exists(fs::path(places_.Settings) / "settings.json"));
  // The lock file is removed although the settings beside it stay.
  EXPECT_FALSE(fs::exists(fs::path(places_.Settings) / "launcher.lock"));
}

TEST_F(LauncherUninstallTest, NeverFollowsALinkOutOfTheFoldersItRemoves) {
  const fs::path outside = home_.Root() / "outside";
  tests::WriteFile(outside / "precious/file", "keep");
  // Covers links at each depth: to a folder and to a file inside a version, in place of the
  // manifests folder itself, and among the launcher's builds. Each link has to go while its target
  // stays.
  fs::create_symlink(outside / "precious", root_ / "versions/1.0/linked-folder");
  fs::create_symlink(outside / "precious/file", root_ / "versions/1.0/linked-file");
  fs::remove_all(root_ / "manifests");
  fs::create_symlink(outside, root_ / "manifests");
  fs::create_symlink(outside, fs::path(places_.LauncherDir) / "builds/outside");
  EXPECT_EQ(Uninstall().Run({true, true}).Outcome, UninstallOutcome::Done);
  EXPECT_EQ(tests::ReadFile(outside / "precious/file"), "keep");
  EXPECT_EQ(Tree(outside), (std::set<std::string>{(outside / "precious").string(), (outside / "precious/file").string()}));
  // symlink_status doesn't follow links, so a link left in the root's place would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_)));
}

// One reason to refuse per case, with the other conditions set so that they wouldn't refuse.
struct RefusalCase {
  const char* Name;
  bool GameRunning;
  bool HoldsLock;
  std::string Root;  // relative to the test's root; "HOME" the home folder, "ROOT" the test's root; "/", "" and a relative path as they are
  bool RootIsLink;
  // Empty stands for the unsafe-root message, which quotes the path and so can only be put
  // together in the test.
  std::string Message;
};

class LauncherUninstallRefusalTest : public LauncherUninstallTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LauncherUninstallRefusalTest, RefusesAndChangesNothing) {
  const RefusalCase& c = GetParam();
  gameRunning_ = c.GameRunning;
  holdsLock_ = c.HoldsLock;
  UninstallPlaces places = places_;
  if (c.Root == "/" || c.Root.empty() || c.Root == "relative/game") {
    places.GameRoot = c.Root;
  } else if (c.Root == "HOME") {
    // The slash at the end shows that the home folder is recognized however it is spelled.
    places.GameRoot = home_.Home().string() + "/";
  } else if (c.Root == "ROOT") {
    places.GameRoot = home_.Root().string();
  } else {
    places.GameRoot = (home_.Root() / c.Root).string();
  }
  // The link leads to the real game folder, so the refusal is due to the root being a link and not
  // to where it points.
  if (c.RootIsLink) fs::create_symlink(root_, places.GameRoot);
  // Taken after the link is made, so the link belongs to the unchanged tree.
  const std::set<std::string> before = Tree(home_.Root());
  const std::string message =
      c.Message.empty()
          ? "The game data root in Settings, \"" + places.GameRoot +
                "\", isn't a folder the launcher can uninstall from. Set it to the folder the game is installed in, "
                "then uninstall again."
          : c.Message;
  EXPECT_EQ(Uninstall(places).Run({true, true}), (UninstallResult{UninstallOutcome::Refused, message, false}));
  // No callback ran, so a refused uninstall also keeps the menu entry, the sign-in and the lock.
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(Tree(home_.Root()), before);
}

// The two cases with a message use the ordinary game folder, so only the running game or the lock
// can be the cause. HomeThroughDots, home/.local/.., leads back to the home folder, and AboveHome
// is the folder that contains it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherUninstallRefusalTest,
    ::testing::Values(
        RefusalCase{"GameRunning", true, true, "home/.local/share/velkorand/game", false,
                    "Close the game first: the launcher can't be uninstalled while a game it started is running."},
        RefusalCase{"NoLock", false, false, "home/.local/share/velkorand/game", false,
                    "This launcher doesn't hold its lock, so it can't uninstall. Close it, start it again, then "
                    "uninstall."},
        RefusalCase{"RootFolder", false, true, "/", false, ""},
        RefusalCase{"HomeFolder", false, true, "HOME", false, ""},
        RefusalCase{"HomeThroughDots", false, true, "home/.local/..", false, ""},
        RefusalCase{"AboveHome", false, true, "ROOT", false, ""},
        RefusalCase{"Link", false, true, "game-link", true, ""},
        RefusalCase{"NotFullyQualified", false, true, "relative/game", false, ""},
        RefusalCase{"Empty", false, true, "", false, ""}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.Name); });

TEST_F(LauncherUninstallTest, AGameRootWhoseParentIsALinkToHomeIsTheHomeFolder) {
  // above leads to the test's root, so above/home is the home folder under another path, and
  // comparing the texts wouldn't show it.
  fs::create_symlink(home_.Root(), home_.Root() / "above");
  UninstallPlaces places = places_;
  places.GameRoot = (home_.Root() / "above/home").string();
  EXPECT_FALSE(LauncherUninstall::IsSafeGameRoot(places.GameRoot, home_.Home().string()));
  EXPECT_EQ(Uninstall(places).Run({}).Outcome, UninstallOutcome::Refused);
  // A folder below home is accepted even by that roundabout path, so only home itself and what
  // lies above it are refused.
  EXPECT_TRUE(LauncherUninstall::IsSafeGameRoot((home_.Root() / "above/home/games").string(), home_.Home().string()));
}

TEST_F(LauncherUninstallTest, ResolvesLinksRelativeToTheirFolderAndRefusesLoops) {
  fs::create_directories(home_.Root() / "a/b");
  // The target counts from the link's own folder: a/link is a/../a/b, which is a/b, so a/link/c
  // becomes a/b/c. The last part, c, doesn't have to exist.
  fs::create_symlink("../a/b", home_.Root() / "a/link");
  EXPECT_EQ(LauncherUninstall::Resolved((home_.Root() / "a/link/c").string()), (home_.Root() / "a/b/c").string());
  // Two links that point at each other never end, so the resolving has to give up after a number
  // of steps instead of running on.
  fs::create_symlink("loop2", home_.Root() / "loop1");
  fs::create_symlink("loop1", home_.Root() / "loop2");
  try {
    LauncherUninstall::Resolved((home_.Root() / "loop1").string());
    FAIL() << "no error";
  } catch (const base::IoError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("Too many links resolving "));
  }
  // The refusal checks let that error through to the caller.
  UninstallPlaces places = places_;
  places.GameRoot = (home_.Root() / "loop1/game").string();
  // A loop is thrown and not returned as Refused, so a caller of Run has to handle both.
  EXPECT_THROW(Uninstall(places).Run({}), base::IoError);
}

TEST_F(LauncherUninstallTest, AKeychainFailureStopsBeforeTheLauncherIsTouched) {
  keychainFails_ = true;
  // The message takes over the exception's text without its final full stop and tells the user to
  // run the uninstall again, which works because the launcher is still there.
  EXPECT_EQ(Uninstall().Run({false, true}),
            (UninstallResult{UninstallOutcome::Failed,
                             "The uninstall stopped: the launcher's Keychain items couldn't be removed (The remembered "
                             "sign-in couldn't be deleted (status -25308)). Close whatever is using it, then uninstall "
                             "again.",
                             false}));
  // Shows the order of the steps: the game folder goes before the Keychain items and the
  // launcher's folder after them.
  EXPECT_TRUE(fs::exists(fs::path(places_.LauncherDir) / "state.json"));
  EXPECT_FALSE(fs::exists(root_));
}

TEST_F(LauncherUninstallTest, AMenuEntryFailureIsNamed) {
  menuFails_ = true;
  // The menu callback's text is taken over in the same way, and the false at the end says that the
  // launcher can still be started for another try.
  EXPECT_EQ(Uninstall().Run({}),
            (UninstallResult{UninstallOutcome::Failed,
                             "The uninstall stopped: the launcher's menu entry couldn't be removed (the menu can't be "
                             "changed). Close whatever is using it, then uninstall again.",
                             false}));
}

TEST_F(LauncherUninstallTest, AFailureAfterTheLauncherIsGoneListsWhatIsLeftToDeleteByHand) {
  // The logs come after the launcher's folder, so this makes the run fail when the launcher can no
  // longer be used to finish it.
  const Immutable logs(places_.Logs);
  if (!logs.Set()) GTEST_SKIP() << "this file system can't make a folder immutable";
  const UninstallResult result = Uninstall().Run({true, true});
  // With the launcher gone, trying again isn't possible from here, so the message lists the place
  // it stopped at and the ones after it, here the logs and the settings.
  EXPECT_EQ(result, (UninstallResult{UninstallOutcome::Failed,
                                     "The uninstall stopped: " + places_.Logs + " couldn't be removed (can't delete " +
                                         places_.Logs + ": Operation not permitted (errno 1)). The launcher is already removed: "
                                         "to finish, delete " + places_.Logs + " and " + places_.Settings +
                                         " by hand, or download the launcher again from " + Page +
                                         " and uninstall from it.",
                                     true}));
  EXPECT_FALSE(fs::exists(places_.LauncherDir));
  // The settings come after the logs and weren't reached, so even the lock file is still there.
  EXPECT_TRUE(fs::exists(fs::path(places_.Settings) / "launcher.lock"));
}

TEST_F(LauncherUninstallTest, ASecondRunFinishesWhatTheFirstLeft) {
  {
    // Lies inside the game folder, which is removed before the launcher, so the launcher survives
    // the failure. The block ends the object and lifts the attribute before the second run.
    const Immutable versions(root_ / "versions/1.0");
    if (!versions.Set()) GTEST_SKIP() << "this file system can't make a folder immutable";
    const UninstallResult result = Uninstall().Run({true, true});
    EXPECT_EQ(result.Outcome, UninstallOutcome::Failed);
    EXPECT_FALSE(result.LauncherGone);
    EXPECT_TRUE(result.Message.ends_with(" Close whatever is using it, then uninstall again."));
    EXPECT_TRUE(fs::exists(places_.LauncherDir));
  }
  // The second run meets places that are partly or wholly gone and still ends as Done, so missing
  // entries aren't errors.
  EXPECT_EQ(Uninstall().Run({true, true}), (UninstallResult{UninstallOutcome::Done, "", true}));
  EXPECT_FALSE(fs::exists(root_));
}

TEST(LauncherUninstallLeftTest, ListsThePlacesFromWhereItStopped) {
  // Short paths in place of real ones: game, launcher, logs, settings and home, without a bundle.
  // Left only composes text, so none of them has to exist.
  const UninstallPlaces places{"/g", "/l", "/logs", "/s", "/home", std::nullopt};
  EXPECT_EQ(LauncherUninstall::Left(places, "/l", {true, true}), "/l, /logs and /s");
  // A stop below a place is reported as the place itself, /l. Logs that weren't to be removed
  // aren't listed, and with the settings kept only the lock file is.
  EXPECT_EQ(LauncherUninstall::Left(places, "/l/uninstalling", {false, false}), "/l and /s/launcher.lock");
  EXPECT_EQ(LauncherUninstall::Left(places, "/logs", {true, false}), "/logs and /s/launcher.lock");
  EXPECT_EQ(LauncherUninstall::Left(places, "/s/launcher.lock", {true, false}), "/s/launcher.lock");
  EXPECT_EQ(LauncherUninstall::Left(places, "/s", {false, true}), "/s");
  // A path that belongs to no place is listed first, followed by each place the options ask to
  // remove.
  EXPECT_EQ(LauncherUninstall::Left(places, "/elsewhere", {false, true}), "/elsewhere, /l and /s");
  // /logsx only begins with the same letters as /logs; it isn't inside it, so it is treated as a
  // path of its own.
  EXPECT_EQ(LauncherUninstall::Left(places, "/logsx", {true, true}), "/logsx, /l, /logs and /s");
}

// 1 is the Mac and 2 Linux; system 0 gets no offer, and neither does a launcher that isn't
// installed.
TEST(LauncherUninstallOfferTest, IsOfferedOnAnInstalledMacOrLinuxLauncher) {
  EXPECT_TRUE(LauncherUninstall::OfferedOn(1, true));
  EXPECT_TRUE(LauncherUninstall::OfferedOn(2, true));
  EXPECT_FALSE(LauncherUninstall::OfferedOn(0, true));
  EXPECT_FALSE(LauncherUninstall::OfferedOn(2, false));
}

TEST(LauncherUninstallOfferTest, KnowsOnlyThePointerTemporaries) {
  EXPECT_TRUE(LauncherUninstall::IsTemporaryOf(".current." + Hex + ".tmp", "current"));
  EXPECT_TRUE(LauncherUninstall::IsTemporaryOf(".previous." + Hex + ".tmp", "previous"));
  // The name has to belong to the pointer asked about, not just to either of the two.
  EXPECT_FALSE(LauncherUninstall::IsTemporaryOf(".current." + Hex + ".tmp", "previous"));
  // Capital digits, a 33rd digit and a missing leading dot are each enough to make a file the
  // user's and not the launcher's.
  EXPECT_FALSE(LauncherUninstall::IsTemporaryOf(".current.0123456789ABCDEF0123456789abcdef.tmp", "current"));
  EXPECT_FALSE(LauncherUninstall::IsTemporaryOf(".current." + Hex + "0.tmp", "current"));
  EXPECT_FALSE(LauncherUninstall::IsTemporaryOf("current." + Hex + ".tmp", "current"));
}

class MacUninstallTest : public LauncherUninstallTest {
 protected:
  void SetUp() override {
    // The Linux places are filled as well, but the tests pass mac_, so the uninstall works on the
    // Mac ones.
    LauncherUninstallTest::SetUp();
    mac_ = MacUninstall::Places(apps_.string(), home_.Home().string(), macRoot_.string());
    tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
    tests::WriteFile(macRoot_ / "current", "1.0");
    tests::WriteFile(fs::path(mac_.LauncherDir) / "state.json", R"({"schema":1})");
    // An older bundle kept inside the launcher's folder, which has to go with that folder.
    tests::WriteFile(fs::path(mac_.LauncherDir) / "previous/Velkorand Launcher.app/Contents/Info.plist", "41");
    tests::WriteFile(fs::path(mac_.Settings) / "launcher.lock", "");
    tests::WriteFile(fs::path(mac_.Logs) / "launcher.log", "log");
  }

  fs::path apps_ = home_.Root() / "Applications";
  fs::path macRoot_ = home_.Home() / "Library/Application Support/Velkorand/game";
  UninstallPlaces mac_;
};

TEST_F(MacUninstallTest, TheMacPlacesAreTheBundleAndTheFoldersUnderLibrary) {
  const std::string support = home_.Home().string() + "/Library/Application Support/Velkorand";
  // On the Mac the settings have a folder of their own next to the launcher's, the logs lie under
  // Library/Logs, and the last member names the bundle to remove.
  EXPECT_EQ(mac_, (UninstallPlaces{macRoot_.string(), support + "/launcher", home_.Home().string() + "/Library/Logs/Velkorand",
                                   support + "/settings", home_.Home().string(),
                                   (apps_ / "Velkorand Launcher.app").string()}));
}

TEST_F(MacUninstallTest, MovesTheBundleOutAndRemovesEverything) {
  // A hidden folder left beside the bundle by a run that was cut short; the next run has to clear
  // it too.
  tests::WriteFile(apps_ / ".Velkorand Launcher.app.uninstalling/left", "from an earlier run");
  EXPECT_EQ(Uninstall(mac_).Run({true, true}), (UninstallResult{UninstallOutcome::Done, "", true}));
  // The Applications folder is emptied but not removed; Tree would throw if it were gone.
  EXPECT_EQ(Tree(apps_), std::set<std::string>{});
  EXPECT_FALSE(fs::exists(mac_.LauncherDir));
  EXPECT_FALSE(fs::exists(mac_.Logs));
  EXPECT_FALSE(fs::exists(mac_.Settings));
  EXPECT_FALSE(fs::exists(macRoot_));
}

TEST_F(MacUninstallTest, ABundleTheSystemWontLetGoIsLeftAndEverythingElseRemoved) {
  // Entries of an immutable folder can't be renamed or deleted, so the bundle can't be moved out
  // of it.
  const Immutable applications(apps_);
  if (!applications.Set()) GTEST_SKIP() << "this file system can't make a folder immutable";
  // This isn't reported as Failed: the run goes on with the other places and asks the user to
  // remove the bundle. The last value is false because the program itself is still there.
  EXPECT_EQ(Uninstall(mac_).Run({true, true}),
            (UninstallResult{UninstallOutcome::AppLeft,
                             "Everything else is removed, but this Mac doesn't let the launcher delete itself from "
                             "Applications. Quit it, then drag Velkorand Launcher from Applications to the Trash, "
                             "which asks for an administrator's password.",
                             false}));
  // The build can still be read from the bundle, so it wasn't left half deleted.
  EXPECT_EQ(tests::BuildIn(apps_ / "Velkorand Launcher.app"), "42");
  EXPECT_FALSE(fs::exists(mac_.LauncherDir));
  EXPECT_FALSE(fs::exists(mac_.Settings));
}

TEST_F(MacUninstallTest, ABundleOnAnotherVolumeIsDeletedWhereItIsWhenAllOfItCanGo) {
  // A rename can't cross file systems, so the test needs a second one; /dev/shm usually is one.
  // mkdtemp writes the folder's name over the X's, which is why the text isn't const.
  std::string pattern = "/dev/shm/velkorand-apps.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const fs::path volume = pattern;
  struct stat a {}, b {};
  ::stat(volume.c_str(), &a);
  ::stat(home_.Root().c_str(), &b);
  // On the same device a rename would simply work and the other way would go untested.
  if (a.st_dev == b.st_dev) {
    fs::remove_all(volume);
    GTEST_SKIP() << "/dev/shm is on the same volume";
  }
  tests::MakeBundle(volume / "Velkorand Launcher.app", 42);
  const std::string bundle = (volume / "Velkorand Launcher.app").string();
  // The check passed in stands for the question whether the whole tree can be deleted. When it
  // says no, nothing is returned and the bundle stays untouched, because a deletion begun in place
  // can't be undone.
  EXPECT_EQ(MacUninstall::MoveApp(bundle, mac_.LauncherDir, [](const std::string&) { return false; }), std::nullopt);
  EXPECT_EQ(tests::BuildIn(bundle), "42");
  // Returns the usual folder for moved bundles although the bundle was deleted where it was, so
  // the caller goes on in the same way in both cases.
  EXPECT_EQ(MacUninstall::MoveApp(bundle, mac_.LauncherDir), mac_.LauncherDir + "/uninstalling");
  EXPECT_EQ(Tree(volume), std::set<std::string>{});
  // This folder lies outside the temporary home, so the test has to remove it itself.
  fs::remove_all(volume);
}

TEST_F(MacUninstallTest, NoBundleIsNothingToMove) {
  fs::remove_all(apps_ / "Velkorand Launcher.app");
  // A missing bundle counts as moved, which lets a second run get past this step after an earlier
  // one has already taken the bundle.
  EXPECT_EQ(MacUninstall::MoveApp((apps_ / "Velkorand Launcher.app").string(), mac_.LauncherDir),
            mac_.LauncherDir + "/uninstalling");
  EXPECT_TRUE(MacUninstall::CanDeleteTree(apps_.string()));
  // A folder that isn't there can't be deleted, so the answer is no and not an error.
  EXPECT_FALSE(MacUninstall::CanDeleteTree((apps_ / "missing").string()));
}

TEST_F(MacUninstallTest, RemovesBothSecretItems) {
  // Resolved for Linux, where the secrets are files, so their removal can be seen without a
  // Keychain.
  const files::LauncherPaths paths = files::LauncherPaths::Resolve(2, home_.Home().string(), "",
                                                                   files::LauncherPaths::ProcessEnvironment);
  const std::vector<std::string> files{"session", AccessKeyLeftovers::Item.UnixFile};
  for (const std::string& name : files) {
    tests::WriteFile(fs::path(paths.Settings) / name, "secret");
    fs::permissions(fs::path(paths.Settings) / name, fs::perms::owner_read | fs::perms::owner_write);
  }
  std::vector<std::string> asked;
  // The function gets a way to open a store for each item instead of opening the Keychain itself;
  // here that is the Linux file store. asked notes which items were requested and in what order.
  MacUninstall::RemoveKeychainItems([&](const account::SecretItem& item) {
    asked.push_back(item.KeychainService);
    return account::SecretStores::For(2, paths, item, [] { return false; }, [](std::string_view) {});
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"com.velkorand.launcher.session", "com.velkorand.launcher.access-key"}));
  for (const std::string& name : files) EXPECT_FALSE(fs::exists(fs::path(paths.Settings) / name)) << name;
}

// Every way of naming "/", the home folder or one of its ancestors is refused by what the kernel
// opens, and the root in use is then the default one, which the uninstall empties alone.
class LauncherUninstallUnsafeRootTest : public LauncherUninstallTest,
                                        public ::testing::WithParamInterface<std::string> {};

TEST_P(LauncherUninstallUnsafeRootTest, IsRefusedAndTheDefaultRootIsTheOneInUse) {
  tests::UnsafeGameRoot unsafe(GetParam(), home_);
  VELKORAND_NEED(unsafe.Missing().empty(), unsafe.Missing());
  // What an uninstall there would take: the home folder's own game-like entries.
  tests::WriteFile(home_.Home() / "versions/mine.txt", "the user's");
  tests::WriteFile(home_.Home() / "manifests/mine.txt", "the user's");
  tests::WriteFile(home_.Home() / "sub/keep.txt", "the user's");
  UninstallPlaces places = places_;
  places.GameRoot = unsafe.Path();
  const std::set<std::string> before = Tree(home_.Root());
  EXPECT_FALSE(LauncherUninstall::IsSafeGameRoot(places.GameRoot, places.Home));
  // Handed over without the rule that picks a root, so this shows that the uninstall refuses such
  // a path by itself.
  EXPECT_EQ(Uninstall(places).Run({true, true}),
            (UninstallResult{UninstallOutcome::Refused, LauncherUninstall::UnsafeGameRoot(places.GameRoot), false}));
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(Tree(home_.Root()), before);

  // As the launcher composes it: the root from the settings goes through the rule first.
  places.GameRoot = files::GameRootRule::Choose(unsafe.Path(), root_.string(), places.Home).Root;
  EXPECT_EQ(places.GameRoot, root_.string());
  // Now only the default game folder is emptied, and the user's folders of the same names in the
  // home folder keep their files.
  EXPECT_EQ(Uninstall(places).Run({false, false}), (UninstallResult{UninstallOutcome::Done, "", true}));
  EXPECT_FALSE(fs::exists(root_));
  EXPECT_EQ(tests::ReadFile(home_.Home() / "versions/mine.txt"), "the user's");
  EXPECT_EQ(tests::ReadFile(home_.Home() / "manifests/mine.txt"), "the user's");
  EXPECT_EQ(tests::ReadFile(home_.Home() / "sub/keep.txt"), "the user's");
}

// The case's name also becomes the test's name, so the names may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LauncherUninstallUnsafeRootTest, ::testing::ValuesIn(tests::UnsafeGameRoot::Names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_F(LauncherUninstallTest, AGameRootInsideHomeReachedThroughALinkOnTheWayIsStillUninstalled) {
  // A player who keeps the game on another disk links a folder on the way to it.
  const fs::path disk = home_.Root() / "big-disk";
  tests::WriteFile(disk / "game/current", "1.0");
  tests::WriteFile(disk / "game/versions/1.0/game.pck", "game");
  tests::WriteFile(disk / "game/screenshots/1.png", "png");
  // The link is a folder on the way and not the last part of the root, which is what sets this
  // apart from the refused Link case.
  fs::create_directory_symlink(disk, home_.Home() / "big-disk");
  UninstallPlaces places = places_;
  places.GameRoot = (home_.Home() / "big-disk/game").string();
  EXPECT_EQ(Uninstall(places).Run({false, false}), (UninstallResult{UninstallOutcome::Done, "", true}));
  // The current file and the versions folder are gone from the other disk; the screenshots aren't
  // the game's, so they stay and keep the game folder in place.
  EXPECT_EQ(Tree(disk), (std::set<std::string>{(disk / "game").string(), (disk / "game/screenshots").string(),
                                               (disk / "game/screenshots/1.png").string()}));
}

TEST_F(LauncherUninstallTest, AGameRootThatIsNotThereYetLeavesNothingToRemoveFromIt) {
  UninstallPlaces places = places_;
  // Neither the folder nor its parent exists, as when the launcher was installed but no game was;
  // the run still finishes and removes the launcher.
  places.GameRoot = (home_.Root() / "never-installed/game").string();
  EXPECT_EQ(Uninstall(places).Run({false, false}), (UninstallResult{UninstallOutcome::Done, "", true}));
  EXPECT_FALSE(fs::exists(places_.LauncherDir));
}

}  // namespace
}  // namespace velkorand::launcher::core::packaging
