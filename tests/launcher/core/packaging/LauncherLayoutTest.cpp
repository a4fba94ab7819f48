#include "launcher/core/packaging/LauncherLayout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "launcher/core/packaging/BuildFileList.h"
#include "launcher/core/packaging/BuildFiles.h"
#include "launcher/core/base/Sha256.h"
#include "launcher/core/packaging/FileWalk.h"
#include "launcher/core/packaging/LinuxPackage.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::packaging {
namespace {

namespace fs = std::filesystem;

PackageFile Memory(std::string name, std::string content, bool exec, const fs::path& scratch) {
  const fs::path source = scratch / ("src-" + name);
  tests::WriteFile(source, content);
  return PackageFile{std::move(name), [source] { return base::UniqueFd::Open(source.string(), O_RDONLY | O_CLOEXEC); },
                     exec};
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LauncherBuilds, ParseAndCheck) {
  EXPECT_EQ(LauncherLayout::ParseBuild("41"), 41);
  EXPECT_EQ(LauncherLayout::ParseBuild("999999999"), 999999999);
  for (std::string_view text : {"041", "0", "+41", "41 ", "1234567890", "41\n", "", "4a"}) {
    EXPECT_EQ(LauncherLayout::ParseBuild(text), std::nullopt) << text;
  }
  EXPECT_NO_THROW(LauncherLayout::CheckBuild(1));
  EXPECT_NO_THROW(LauncherLayout::CheckBuild(999999999));
  for (std::int64_t build : {std::int64_t{0}, std::int64_t{1000000000}}) {
    try {
      LauncherLayout::CheckBuild(build);
      ADD_FAILURE() << build;
    } catch (const BuildOutOfRange& error) {
      EXPECT_STREQ(error.what(), "a launcher build is from 1 to 999999999");
      EXPECT_EQ(BuildOutOfRange::ParamName(), "build");
    }
  }
  EXPECT_EQ(LauncherLayout::OwnBuild("41~partial"), 41);
  EXPECT_EQ(LauncherLayout::OwnBuild("41~replaced"), 41);
  EXPECT_EQ(LauncherLayout::OwnBuild("41.files"), 41);
  EXPECT_EQ(LauncherLayout::OwnBuild("41.files.bak"), std::nullopt);
  EXPECT_EQ(LauncherLayout::OwnBuild("notes"), std::nullopt);
}

TEST(LauncherBuilds, LauncherFolderByOperatingSystem) {
  auto with = [](std::optional<std::string> data) {
    return [data](std::string_view name) { return name == "XDG_DATA_HOME" ? data : std::nullopt; };
  };
  EXPECT_EQ(LauncherLayout::DirectoryFor(2, "/home/a", "", with("/data")), "/data/velkorand/launcher");
  EXPECT_EQ(LauncherLayout::DirectoryFor(2, "/home/a", "", with("data")), "/home/a/.local/share/velkorand/launcher");
  EXPECT_EQ(LauncherLayout::DirectoryFor(2, "/home/a", "", with("")), "/home/a/.local/share/velkorand/launcher");
  EXPECT_EQ(LauncherLayout::DirectoryFor(1, "/Users/a", "", with(std::nullopt)), std::nullopt);
  EXPECT_EQ(LauncherLayout::DirectoryFor(7, "/home/a", "", with(std::nullopt)), std::nullopt);
}

TEST(BuildFileListParse, Table) {
  const std::string hash(64, 'a');
  const auto parsed = BuildFileList::Parse(hash + " 12 - a name with blanks\n" + hash + " 0 x run\n");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (std::vector<BuildFileList::Entry>{{hash, 12, '-', "a name with blanks"}, {hash, 0, 'x', "run"}}));
  for (std::string text : {hash + " 012 - a\n", hash + " 12 y a\n", hash + " 12 - a", hash + " 12 -\n", std::string(""),
                           hash + " 1234567890123456789 - a\n", hash + " -1 - a\n"}) {
    EXPECT_EQ(BuildFileList::Parse(text), std::nullopt) << text;
  }
}

class LauncherLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(scratch_); }

  std::vector<PackageFile> Package() {
    return {Memory("velkorand-launcher", "#!/bin/sh\nexit 0\n", true, scratch_),
            Memory("libhud.so", std::string(70000, 'h'), false, scratch_)};
  }
  fs::path Builds() const { return folder_ / "builds"; }

  tests::TempHome home_;
  fs::path folder_ = home_.DataHome() / "velkorand" / "launcher";
  fs::path scratch_ = home_.Root() / "scratch";
  LauncherLayout layout_{files::Durable::Default(), folder_.string(), false};
};

TEST_F(LauncherLayoutTest, PointersNameBuildsOnlyInTheirExactForm) {
  struct Case {
    std::string text;
    std::optional<std::int32_t> build;
  } cases[] = {{"41", 41}, {"41\n", std::nullopt}, {"041", std::nullopt}, {"0", std::nullopt},
               {"1234567890", std::nullopt}, {"999999999", 999999999}};
  for (const auto& c : cases) {
    tests::WriteFile(folder_ / "current", c.text);
    EXPECT_EQ(layout_.ReadPointer("current"), c.build) << c.text;
  }
  EXPECT_EQ(layout_.ReadPointer("previous"), std::nullopt);
  LauncherLayout mac(files::Durable::Default(), folder_.string(), true);
  tests::WriteFile(folder_ / "current", "41");
  EXPECT_EQ(mac.ReadPointer("current"), std::nullopt);
}

TEST_F(LauncherLayoutTest, AStagedBuildMatchesOnlyItsExactTree) {
  layout_.Stage(41, Package());
  EXPECT_TRUE(layout_.IsStagedAndVerified(41));
  EXPECT_EQ(Names(Builds()), (std::vector<std::string>{"41", "41.files"}));
  const std::string list = tests::ReadFile(layout_.FileList(41));
  EXPECT_EQ(list, base::Sha256::Hex(std::string(70000, 'h')) + " 70000 - libhud.so\n" +
                      base::Sha256::Hex("#!/bin/sh\nexit 0\n") + " 17 x velkorand-launcher\n");
  EXPECT_EQ(fs::status(Builds() / "41" / "velkorand-launcher").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);

  const fs::path build = Builds() / "41";
  struct Damage {
    const char* what;
    std::function<void()> apply;
    std::function<void()> undo;
  } damages[] = {
      {"an extra file", [&] { tests::WriteFile(build / "extra", "x"); }, [&] { fs::remove(build / "extra"); }},
      {"an empty folder", [&] { fs::create_directory(build / "empty"); }, [&] { fs::remove(build / "empty"); }},
      {"a lost exec bit", [&] { fs::permissions(build / "velkorand-launcher", fs::perms::owner_exec, fs::perm_options::remove); },
       [&] { fs::permissions(build / "velkorand-launcher", fs::perms::owner_exec, fs::perm_options::add); }},
      {"a changed byte", [&] { tests::WriteFile(build / "libhud.so", std::string(69999, 'h') + "H"); },
       [&] { tests::WriteFile(build / "libhud.so", std::string(70000, 'h')); }},
      {"a missing file", [&] { fs::rename(build / "libhud.so", scratch_ / "moved"); },
       [&] { fs::rename(scratch_ / "moved", build / "libhud.so"); }},
      {"a link in place of a file",
       [&] { fs::rename(build / "libhud.so", scratch_ / "moved"); fs::create_symlink(scratch_ / "moved", build / "libhud.so"); },
       [&] { fs::remove(build / "libhud.so"); fs::rename(scratch_ / "moved", build / "libhud.so"); }},
  };
  for (const auto& damage : damages) {
    damage.apply();
    EXPECT_FALSE(layout_.IsStagedAndVerified(41)) << damage.what;
    damage.undo();
    EXPECT_TRUE(layout_.IsStagedAndVerified(41)) << damage.what;
  }
}

TEST_F(LauncherLayoutTest, StagingRefusesBadNamesAndThePointedBuild) {
  auto files = Package();
  files.push_back(Memory("LIBHUD.so", "x", false, scratch_));
  try {
    layout_.Stage(41, files);
    ADD_FAILURE();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "'LIBHUD.so' is named twice (names are compared ignoring case)");
  }
  try {
    layout_.Stage(41, {Memory("a/b", "x", false, scratch_)});
    ADD_FAILURE();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "'a/b' is not a valid file name (ADR 2213 § The manifest, Paths)");
  }
  tests::WriteFile(folder_ / "current", "41");
  try {
    layout_.Stage(41, Package());
    ADD_FAILURE();
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "build 41 is the one current names, so it can't be staged");
  }
  EXPECT_FALSE(fs::exists(Builds() / "41"));
}

TEST_F(LauncherLayoutTest, RestagingReplacesTheBuildAndRepairsAnInterruptedReplace) {
  layout_.Stage(41, Package());
  layout_.Stage(41, {Memory("velkorand-launcher", "new", true, scratch_)});
  EXPECT_TRUE(layout_.IsStagedAndVerified(41));
  EXPECT_EQ(Names(Builds() / "41"), std::vector<std::string>{"velkorand-launcher"});
  EXPECT_EQ(Names(Builds()), (std::vector<std::string>{"41", "41.files"}));

  // A replace stopped after the old build was set aside: the next replace moves it back first.
  fs::rename(Builds() / "41", Builds() / "41~replaced");
  fs::create_directories(scratch_ / "fresh");
  tests::WriteFile(scratch_ / "fresh" / "f", "f");
  layout_.ReplaceWith((scratch_ / "fresh").string(), (Builds() / "41").string());
  EXPECT_EQ(Names(Builds() / "41"), std::vector<std::string>{"f"});
  EXPECT_FALSE(fs::exists(Builds() / "41~replaced"));
}

TEST_F(LauncherLayoutTest, CleanUpKeepsWhatPointersTheRunningAndTheKeptBuildNeed) {
  for (int build : {38, 39, 40, 41, 42}) layout_.Stage(build, Package());
  tests::WriteFile(folder_ / "current", "39");
  tests::WriteFile(folder_ / "previous", "38");
  fs::rename(Builds() / "40", Builds() / "40~replaced");
  fs::create_directory(Builds() / "42~partial");
  tests::WriteFile(Builds() / "notes.txt", "left alone");
  tests::WriteFile(Builds() / ".41.files.0123456789abcdef0123456789abcdef.tmp", "leftover");
  tests::WriteFile(folder_ / ".current.0123456789abcdef0123456789abcdef.tmp", "leftover");
  layout_.CleanUp(40, 41);
  EXPECT_EQ(Names(Builds()), (std::vector<std::string>{"38", "38.files", "39", "39.files", "40.files", "40~replaced",
                                                       "41", "41.files", "notes.txt"}));
  EXPECT_EQ(Names(folder_), (std::vector<std::string>{"builds", "current", "previous"}));
}

TEST_F(LauncherLayoutTest, UnstageRemovesHigherBuildsButNotPointedOrRunningOnes) {
  for (int build : {40, 41, 42, 43}) layout_.Stage(build, Package());
  tests::WriteFile(folder_ / "current", "42");
  layout_.Unstage(40, 43);
  EXPECT_EQ(Names(Builds()), (std::vector<std::string>{"40", "40.files", "42", "42.files", "43", "43.files"}));
  EXPECT_EQ(layout_.StagedAbove(40, {}), 43);
  EXPECT_EQ(layout_.StagedAbove(40, {43}), 42);
  fs::remove(Builds() / "42" / "libhud.so");
  EXPECT_EQ(layout_.StagedAbove(40, {43}), std::nullopt);
}

TEST_F(LauncherLayoutTest, ATreeIsStagedAsItWasDownloaded) {
  LauncherLayout mac(files::Durable::Default(), folder_.string(), true);
  const fs::path downloaded = folder_ / "download" / "41";
  tests::WriteFile(downloaded / "Velkorand Launcher.app/Contents/MacOS/velkorand-launcher", "bin");
  fs::permissions(downloaded / "Velkorand Launcher.app/Contents/MacOS/velkorand-launcher", fs::perms::owner_exec,
                  fs::perm_options::add);
  fs::create_symlink("MacOS/velkorand-launcher", downloaded / "Velkorand Launcher.app/Contents/run");
  updates::ManifestEntry program;
  program.Path = "Velkorand Launcher.app/Contents/MacOS/velkorand-launcher";
  program.Size = 3;
  program.Sha256 = base::Sha256::Hex("bin");
  program.Exec = true;
  program.Chunks = {{program.Sha256, 3}};
  updates::ManifestEntry link;
  link.Path = "Velkorand Launcher.app/Contents/run";
  link.SymlinkTarget = "MacOS/velkorand-launcher";
  mac.StageTree(41, downloaded.string(), {program, link}, program.Path);
  EXPECT_TRUE(mac.IsStagedAndVerified(41));
  EXPECT_TRUE(fs::is_symlink(folder_ / "staged" / "41" / "Velkorand Launcher.app/Contents/run"));
  EXPECT_FALSE(fs::exists(downloaded));
}

// A dotfiles layout: ~/.local/share is a relative link that climbs out of its folder, and the build's
// program is reached through a chain of relative links, so the answer can be compared byte for byte
// with what the kernel gives for /proc/self/exe.
TEST(LinuxPackageRealPath, AnswersTheCanonicalPathThroughEveryKindOfLink) {
  tests::TempHome home;
  const fs::path root = fs::canonical(home.Root());
  const fs::path program = root / "real" / "builds" / "41" / "velkorand-launcher";
  fs::create_directories(program.parent_path());
  tests::WriteFile(program, "x");
  fs::create_directory_symlink(root / "real", root / "alias");
  fs::create_symlink("velkorand-launcher", program.parent_path() / "run");
  fs::create_directories(root / "dotfiles" / ".local" / "share" / "velkorand" / "builds" / "41");
  tests::WriteFile(root / "dotfiles" / ".local" / "share" / "velkorand" / "builds" / "41" / "velkorand-launcher", "x");
  fs::create_directories(root / "u" / ".local");
  fs::create_directory_symlink("../../dotfiles/.local/share", root / "u" / ".local" / "share");
  fs::create_directories(root / "chain" / "a");
  fs::create_symlink("../b", root / "chain" / "a" / "one");
  fs::create_symlink("./c/../two", root / "chain" / "b");
  fs::create_symlink("../real/builds/41/run", root / "chain" / "two");
  fs::create_directories(root / "chain" / "c");
  fs::create_directory_symlink("real/builds", root / "hop");
  fs::create_symlink(root / "loop", root / "loop");

  const std::string dotfiles = (root / "dotfiles" / ".local" / "share" / "velkorand" / "builds" / "41" /
                                "velkorand-launcher").string();
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {(root / "alias" / "builds" / "41" / "run").string(), program.string()},
      {(root / "alias" / "builds" / "41" / "velkorand-launcher").string() + "/", program.string()},
      {"/", "/"},
      {(root / "alias" / "missing").string(), (root / "real" / "missing").string()},
      {(root / "u" / ".local" / "share" / "velkorand" / "builds" / "41" / "velkorand-launcher").string(), dotfiles},
      {(root / "u" / ".local" / "share" / "velkorand").string() + "/../velkorand/./builds/41/velkorand-launcher",
       dotfiles},
      {(root / "chain" / "a" / "one").string(), program.string()},
      {(root / "hop").string() + "/../builds/41/run", program.string()},
      {(root / "hop" / "..").string(), (root / "real").string()},
      {(root / "real").string() + "//builds/./41/run", program.string()},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(LinuxPackage::RealPath(row.path), row.expected);
    std::error_code error;
    const fs::path kernel = fs::canonical(row.path, error);
    if (!error) {
      EXPECT_EQ(LinuxPackage::RealPath(row.path), kernel.string());
    }
  }
  EXPECT_FALSE(LinuxPackage::RealPath((root / "loop").string()).empty());
}

}  // namespace
}  // namespace velkorand::launcher::core::packaging
