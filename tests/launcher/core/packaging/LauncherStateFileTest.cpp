/*
 * Pins down how the launcher's state.json is read, changed and repaired, mostly by comparing the
 * file byte for byte. The fixture's File() makes a new object over one temporary folder, so what
 * carries over between calls is on disk, and its clock is a field the tests move. A read yields
 * the values, a problem with the content, or the finding that the file can't be read; writers
 * change the file only when there is no problem, while ReadHoldingLock replaces one with bad
 * content. The last two tests need no files: they map a system and a path to the state folder and
 * to the build to record.
 */
#include "launcher/core/packaging/LauncherStateFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::packaging {
namespace {

namespace fs = std::filesystem;

class LauncherStateFileTest : public ::testing::Test {
 protected:
  // The clock lambda reads now_ at each call, so moving now_ also changes the time seen by an
  // object made earlier.
  LauncherStateFile File() const {
    return LauncherStateFile(folder_.string(), files::Durable::Default(), [this] { return now_; });
  }
  fs::path StatePath() const { return folder_ / "state.json"; }
  // The names of the copies a repair put away, oldest first: the time in a name has a fixed width,
  // so sorting by text sorts by time. Without the sort the order would be whatever the directory
  // yields.
  std::vector<std::string> SetAside() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("state.json.unusable-")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Lists every entry, so a temporary file left by a write shows up as an extra name.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  tests::TempHome home_;
  fs::path folder_ = home_.DataHome() / "velkorand" / "launcher";
  // 05:48 UTC on 20 December 2026, which a set-aside copy carries in its name as
  // 20261220T0548000000000Z: the seconds are followed by seven digits of fraction.
  std::chrono::system_clock::time_point now_ = std::chrono::sys_days{std::chrono::year{2026} / 12 / 20} +
                                               std::chrono::hours{5} + std::chrono::minutes{48};
  std::vector<std::string> lines_;
  LauncherStateFile::Log log_ = [this](const std::string& line) { lines_.push_back(line); };

  // Some tests put a folder or a FIFO at the state file's path, which needs the parent folder to
  // exist.
  void SetUp() override { fs::create_directories(folder_); }
};

// One file content and the problem its reading must report; no value means the file is usable.
struct ReadingCase {
  std::string text;
  std::optional<std::string> problem;
};

TEST_F(LauncherStateFileTest, ReadingTable) {
  // The rows also fix the order of the checks: an array holding a lone surrogate is reported as
  // not an object, so the top level is judged before its strings. 1.0 and 1e0 equal 1 but aren't
  // written as integers, and 4294967297 is 2^32 + 1, which would pass as schema 1 if cut to 32
  // bits. A wrong minimum, bad list or trial makes the whole file unusable, while a wrong
  // installed_build or cant_write_build, as in the last row, doesn't.
  const ReadingCase cases[] = {
      {R"({"schema":1})", std::nullopt},
      {"{\"schema\":1,\"x\":\"\xff\"}", "not UTF-8"},
      {R"({"schema":1,"schema":1})", "a key appears twice"},
      {R"({"schema":1,"trial":{"build":40,"build":40}})", "a key appears twice"},
      {R"({"schema":1,)", "not JSON"},
      {"\xEF\xBB\xBF{\"schema\":1}", "not JSON"},
      {"{\"schema\":1,\"x\":\"surrogate\x01\"}", "not JSON"},
      {R"([1])", "not a JSON object"},
      {R"(["\ud800"])", "not a JSON object"},
      {R"({"schema":1,"x":"\ud800"})", "not valid Unicode"},
      {R"({})", "no integer schema"},
      {R"({"schema":"1"})", "no integer schema"},
      {R"({"schema":1.0})", "no integer schema"},
      {R"({"schema":1e0})", "no integer schema"},
      {R"({"schema":4294967297})", "no integer schema"},
      {R"({"schema":2})", "schema 2"},
      {R"({"schema":-1})", "schema -1"},
      {R"({"schema":1,"min_launcher_build":0})", "min_launcher_build isn't a build"},
      {R"({"schema":1,"min_launcher_build":"38"})", "min_launcher_build isn't a build"},
      {R"({"schema":1,"bad_builds":[37,0]})", "bad_builds isn't a list of builds"},
      {R"({"schema":1,"bad_builds":37})", "bad_builds isn't a list of builds"},
      {R"({"schema":1,"trial":{"unhealthy_starts":1}})", "trial isn't a trial record"},
      {R"({"schema":1,"trial":{"build":40,"healthy":1}})", "trial isn't a trial record"},
      {R"({"schema":1,"trial":{"build":40,"failures":-1}})", "trial isn't a trial record"},
      {R"({"schema":1,"trial":[]})", "trial isn't a trial record"},
      {R"({"schema":1,"installed_build":"38","cant_write_build":0})", std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since the rows share the same checks.
    SCOPED_TRACE(c.text);
    tests::WriteFile(StatePath(), c.text);
    const LauncherStateReading reading = File().Read();
    EXPECT_EQ(reading.Problem, c.problem);
    EXPECT_EQ(reading.Writable(), !c.problem.has_value());
    // CantRead is kept apart from bad content: here the bytes were read and only their meaning was
    // refused.
    EXPECT_FALSE(reading.CantRead);
  }
}

TEST_F(LauncherStateFileTest, MembersAreReadAsTheirRecords) {
  tests::WriteFile(StatePath(),
            R"({"schema":1,"min_launcher_build":39,"bad_builds":[37,41],"trial":{"build":40},)"
            R"("cant_write_build":42,"installed_build":"38"})");
  const LauncherStateReading reading = File().Read();
  EXPECT_EQ(reading.MinLauncherBuild, 39);
  EXPECT_EQ(reading.BadBuilds, (std::vector<std::int32_t>{37, 41}));
  // Members missing from the trial read as zero and false, in the order build, unhealthy starts,
  // failures, healthy, swapped.
  EXPECT_EQ(reading.Trial, (TrialRecord{40, 0, 0, false, false}));
  EXPECT_EQ(reading.CantWriteBuild, 42);
  // The text "38" isn't taken for a number; the member counts as absent and the rest of the file
  // stays usable.
  EXPECT_EQ(reading.InstalledBuild, std::nullopt);
}

TEST_F(LauncherStateFileTest, NoFileReadsEmptyAndTheFirstWriterCreatesIt) {
  // Removes the folder too, so the read below meets a missing folder and not just a missing file.
  fs::remove_all(folder_);
  EXPECT_EQ(File().Read(), LauncherStateFile::Empty());
  fs::create_directories(folder_);
  EXPECT_TRUE(File().RecordMinimum(39, log_));
  // Members without a value are left out, not written as null.
  EXPECT_EQ(tests::ReadFile(StatePath()), R"({"schema":1,"min_launcher_build":39})");
  EXPECT_TRUE(lines_.empty());
}

TEST_F(LauncherStateFileTest, WritersKeepUnknownMembersByteExactAndInPlace) {
  // The values are chosen to change if they were parsed and printed again: 1.50 would lose its
  // zero, the escapes would become characters, and the 23-digit number fits no 64-bit integer.
  tests::WriteFile(StatePath(),
            "{\"schema\":1,\"zeta\":{\"a\":1.50,\"b\":\"\\u00FC\\u003C\",\"c\":[1e3,12345678901234567890123]},"
            "\"trial\":{\"build\":40,\"note\":\"kept\",\"unhealthy_starts\":2},\"omega\":null}");
  ASSERT_TRUE(File().RecordStart(40, log_));
  // Only the count changes, from 2 to 3, in its old place. The trial's absent members, failures
  // and healthy, aren't filled in.
  EXPECT_EQ(tests::ReadFile(StatePath()),
            "{\"schema\":1,\"zeta\":{\"a\":1.50,\"b\":\"\\u00FC\\u003C\",\"c\":[1e3,12345678901234567890123]},"
            "\"trial\":{\"build\":40,\"note\":\"kept\",\"unhealthy_starts\":3},\"omega\":null}");
  ASSERT_TRUE(File().RecordBad(41, log_));
  // A member the file didn't have yet goes to the end, after the unknown ones.
  EXPECT_TRUE(tests::ReadFile(StatePath()).ends_with(",\"omega\":null,\"bad_builds\":[41]}"));
}

TEST_F(LauncherStateFileTest, StartHealthWritesTheTrialOfTheRunningBuild) {
  const auto file = File();
  ASSERT_TRUE(file.RecordStart(40, log_));
  EXPECT_EQ(tests::ReadFile(StatePath()),
            R"({"schema":1,"trial":{"build":40,"unhealthy_starts":1,"failures":0,"healthy":false}})");
  ASSERT_TRUE(file.RecordStart(40, log_));
  // The second start raised the count to 2; a healthy report sets it back to 0 and marks the trial
  // healthy.
  ASSERT_TRUE(file.RecordHealthy(40, log_));
  EXPECT_EQ(tests::ReadFile(StatePath()),
            R"({"schema":1,"trial":{"build":40,"unhealthy_starts":0,"failures":0,"healthy":true}})");
  // A trial begun by a swap starts from zero for the new build and carries the swapped mark, which
  // a trial begun by a plain start leaves out.
  ASSERT_TRUE(file.BeginTrial(41, log_));
  EXPECT_EQ(tests::ReadFile(StatePath()),
            R"({"schema":1,"trial":{"build":41,"unhealthy_starts":0,"failures":0,"healthy":false,"swapped":true}})");
  // A start of the same build counts up and keeps the mark.
  ASSERT_TRUE(file.RecordStart(41, log_));
  EXPECT_EQ(file.Read().Trial, (TrialRecord{41, 1, 0, false, true}));
  // Another build's start replaces the trial, and with it the swap mark.
  ASSERT_TRUE(file.RecordStart(42, log_));
  EXPECT_EQ(file.Read().Trial, (TrialRecord{42, 1, 0, false, false}));
  EXPECT_TRUE(lines_.empty());
}

TEST_F(LauncherStateFileTest, BadBuildsMinimumAndInstalled) {
  const auto file = File();
  // Out-of-range minimums are moved to the nearest build number instead of being refused: 0
  // becomes 1.
  ASSERT_TRUE(file.RecordMinimum(0, log_));
  EXPECT_EQ(file.Read().MinLauncherBuild, 1);
  // Cut to 32 bits this would be 705032704; the largest build number shows that the limit is
  // applied to the full value.
  ASSERT_TRUE(file.RecordMinimum(5000000000, log_));
  EXPECT_EQ(file.Read().MinLauncherBuild, 999999999);

  ASSERT_TRUE(file.RecordBad(40, log_));
  // Recording the same build again succeeds without adding a second entry.
  ASSERT_TRUE(file.RecordBad(40, log_));
  EXPECT_EQ(file.Read().BadBuilds, (std::vector<std::int32_t>{40}));
  // A list with a repeat, which RecordBad wouldn't write, shows that clearing removes each
  // occurrence.
  tests::WriteFile(StatePath(), R"({"schema":1,"bad_builds":[40,41,40]})");
  ASSERT_TRUE(file.ClearBad(40, log_));
  EXPECT_EQ(tests::ReadFile(StatePath()), R"({"schema":1,"bad_builds":[41]})");
  ASSERT_TRUE(file.ClearBad(41, log_));
  // Once the last bad build is cleared the member itself goes, leaving no empty list.
  EXPECT_EQ(tests::ReadFile(StatePath()), R"({"schema":1})");

  ASSERT_TRUE(file.RecordBad(43, log_));
  ASSERT_TRUE(file.RecordCantWrite(44, log_));
  ASSERT_TRUE(file.RecordInstalled(38, true, log_));
  // After the three writes the bad list is gone although 43 was recorded first, while
  // cant_write_build survives the recording of the installed build.
  EXPECT_EQ(tests::ReadFile(StatePath()), R"({"schema":1,"cant_write_build":44,"installed_build":38})");
}

TEST_F(LauncherStateFileTest, AnUnusableFileIsLeftAloneByWritersAndSetAsideByRepair) {
  tests::WriteFile(StatePath(), R"({"schema":2})");
  // The writer goes first, because the repair below would turn the file into one it accepts.
  EXPECT_FALSE(File().RecordStart(40, log_));
  EXPECT_EQ(tests::ReadFile(StatePath()), R"({"schema":2})");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "[LAUNCHER] " + StatePath().string() + ": schema 2; the launcher's state isn't recorded");

  lines_.clear();
  EXPECT_EQ(File().ReadHoldingLock(log_), LauncherStateFile::Empty());
  EXPECT_EQ(tests::ReadFile(StatePath()), R"({"schema":1})");
  const std::string name = "state.json.unusable-20261220T0548000000000Z";
  EXPECT_EQ(SetAside(), std::vector<std::string>{name});
  // The copy keeps the old bytes, so nothing is lost by starting a fresh file.
  EXPECT_EQ(tests::ReadFile(folder_ / name), R"({"schema":2})");
  EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] " + StatePath().string() +
                                             ": schema 2; set aside as " + name + " and a fresh one started"});
  // No temporaries are left behind.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"state.json", name}));
}

TEST_F(LauncherStateFileTest, FiveRepairsKeepTheThreeNewestCopies) {
  for (int i = 0; i < 5; ++i) {
    tests::WriteFile(StatePath(), "broken " + std::to_string(i));
    // Moves the clock in each round, so the copies get different names that sort in the order they
    // were made.
    now_ += std::chrono::milliseconds(1234);
    File().ReadHoldingLock(log_);
  }
  const auto names = SetAside();
  ASSERT_EQ(names.size(), 3u);
  // Of the copies 0 to 4 the two oldest were deleted, so the first one left is 2.
  EXPECT_EQ(tests::ReadFile(folder_ / names[0]), "broken 2");
  EXPECT_EQ(tests::ReadFile(folder_ / names[2]), "broken 4");
  // Five steps of 1234 ms make 6.17 s after 05:48, hence 06 and 1700000 in the name.
  EXPECT_EQ(names[2], "state.json.unusable-20261220T0548061700000Z");
}

TEST_F(LauncherStateFileTest, AFileThatCantBeReadIsNeverSetAsideNorWritten) {
  fs::create_directory(StatePath());  // root can read any file: a folder in its place can't be read as one
  const LauncherStateReading reading = File().ReadHoldingLock(log_);
  EXPECT_TRUE(reading.CantRead);
  EXPECT_FALSE(reading.Writable());
  EXPECT_FALSE(File().RecordStart(40, log_));
  EXPECT_TRUE(fs::is_directory(StatePath()));
  EXPECT_TRUE(SetAside().empty());
  // Two calls but one line: the repair passes over the folder silently and the writer reports that
  // nothing was recorded.
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(lines_[0].ends_with("; the launcher's state isn't recorded")) << lines_[0];
}

TEST_F(LauncherStateFileTest, AFifoInPlaceOfTheFileDoesNotHangTheReader) {
  // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody does
  // here, so a plain open would block the test for good.
  ASSERT_EQ(::mkfifo(StatePath().c_str(), 0600), 0);
  const LauncherStateReading reading = File().Read();
  EXPECT_TRUE(reading.CantRead);
  EXPECT_EQ(reading.Problem, StatePath().string() + " is not a regular file");
}

TEST_F(LauncherStateFileTest, AFailedWriteIsLoggedWithTheWritersMessage) {
  tests::WriteFile(StatePath(), R"({"schema":1})");
  // A folder where the write's temporary would go makes the write fail without touching the file.
  const LauncherStateFile file("/proc/self/state-folder-that-cannot-be-written");
  // No folder can be created under /proc/self, even by root. The missing file there reads as an
  // empty state, so the failure comes from the write and not from the read before it.
  EXPECT_FALSE(file.RecordMinimum(39, log_));
  ASSERT_EQ(lines_.size(), 1u);
  // Only the start is compared, because the rest comes from the failed write.
  EXPECT_TRUE(lines_[0].starts_with("[LAUNCHER] can't record the last minimum launcher build: ")) << lines_[0];
}

TEST(LauncherStateFolders, ByOperatingSystem) {
  auto env = [](std::string_view name) -> std::optional<std::string> {
    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask, so the Linux folder falls back to
    // the one under the home folder.
    if (name == "XDG_DATA_HOME") return "relative/data";
    return std::nullopt;
  };
  EXPECT_EQ(LauncherStateFile::DirectoryFor(1, "/Users/ayla", "", env),
            "/Users/ayla/Library/Application Support/Velkorand/launcher");
  EXPECT_EQ(LauncherStateFile::DirectoryFor(2, "/home/ayla", "", env), "/home/ayla/.local/share/velkorand/launcher");
  EXPECT_EQ(LauncherStateFile::DirectoryFor(0, "", "C:\\Users\\ayla\\AppData\\Local", env),
            "C:\\Users\\ayla\\AppData\\Local\\Programs\\Velkorand");
}

// On the Mac the installed bundle records the build passed in, 38. Elsewhere the build comes from
// the program's own path, builds/N/program below the state folder, whatever was passed in.
TEST(LauncherRecordingBuild, OnlyTheInstalledProgramIsRecorded) {
  const std::string mac = "/Applications/Velkorand Launcher.app/Contents/MacOS/velkorand-launcher";
  EXPECT_EQ(LauncherStateFile::RecordingBuild(1, mac, std::nullopt, 38), 38);
  // Mac paths are compared without regard to case.
  EXPECT_EQ(LauncherStateFile::RecordingBuild(1, "/applications/velkorand launcher.APP/Contents/MacOS/velkorand-launcher",
                                              std::nullopt, 38),
            38);
  EXPECT_EQ(LauncherStateFile::RecordingBuild(1, "/Users/ayla/Downloads/velkorand-launcher", std::nullopt, 38),
            std::nullopt);
  const std::string folder = "/home/ayla/.local/share/velkorand/launcher";
  // The path says 41, which wins over 38, and extra slashes at the folder's end don't matter.
  EXPECT_EQ(LauncherStateFile::RecordingBuild(2, folder + "/builds/41/velkorand-launcher", folder + "//", 38), 41);
  // A number with a leading zero isn't a build folder's name; nor does a program one folder deeper
  // count, or, on Linux, a folder spelled Builds.
  EXPECT_EQ(LauncherStateFile::RecordingBuild(2, folder + "/builds/041/velkorand-launcher", folder, 38), std::nullopt);
  EXPECT_EQ(LauncherStateFile::RecordingBuild(2, folder + "/builds/41/bin/velkorand-launcher", folder, 38), std::nullopt);
  EXPECT_EQ(LauncherStateFile::RecordingBuild(2, folder + "/Builds/41/velkorand-launcher", folder, 38), std::nullopt);
  EXPECT_EQ(LauncherStateFile::RecordingBuild(2, folder + "/builds/41/velkorand-launcher", std::nullopt, 38),
            std::nullopt);
  // Windows paths are compared without regard to case, so BUILDS and c: still match and the path
  // gives 7.
  EXPECT_EQ(LauncherStateFile::RecordingBuild(0, "c:\\progs\\BUILDS\\7\\Velkorand Launcher.exe", "C:\\Progs", 38), 7);
}

}  // namespace
}  // namespace velkorand::launcher::core::packaging
