// The runner of the installed game with the stand-in game as its real process: starting and
// refusing, the run's record, watching the exit, and adopting a game an earlier launcher left.
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "launcher/core/base/ChildProcess.h"
#include "launcher/core/base/Process.h"
#include "launcher/core/base/ProcessStat.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/base/WorkGroup.h"
#include "launcher/core/launch/LaunchOptions.h"
#include "launcher/core/launch/RunningGames.h"
#include "tests/launcher/core/launch/RunnerFixture.h"

namespace velkorand::launcher::core::launch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* AlreadyRunning = "The game is already running.";

// A process that nobody here is the parent of, as a game left by an earlier launcher is: a shell
// starts it and ends. Killed when the test ends.
class Orphan {
 public:
  Orphan() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    base::UniqueFd read(fds[0]);
    base::UniqueFd write(fds[1]);
    base::ChildProcess::Options options;
    options.StandardOutput = write.Get();
    std::unique_ptr<base::ChildProcess> shell =
        base::ChildProcess::Spawn("/bin/sh", {"-c", "sleep 1000 & echo $!"}, options);
    write.Reset();
    std::string line;
    char c = 0;
    while (::read(read.Get(), &c, 1) == 1 && c != '\n') line += c;
    shell->Wait();
    pid_ = std::stoi(line);
  }
  ~Orphan() { Kill(); }
  Orphan(const Orphan&) = delete;
  Orphan& operator=(const Orphan&) = delete;

  pid_t Pid() const { return pid_; }
  void Kill() { ::kill(pid_, SIGKILL); }
  std::int64_t StartTicks() const {
    return RunningGames::TicksOf(base::ProcessStat::Of(pid_)->StartUtc());
  }

 private:
  pid_t pid_ = 0;
};

class GameRunnerTest : public RunnerFixture {
 protected:
  void WriteRecord(pid_t pid, const std::string& text) { tests::WriteFile(fs::path(records_) / std::to_string(pid), text); }
  std::string Record(pid_t pid) { return tests::ReadFile(RunningGames::File(records_, pid)); }
};

TEST_F(GameRunnerTest, StartsTheCurrentVersionAndRefusesASecondUntilItExits) {
  Install("0.42.1");
  SetOptions(Staying("--fullscreen \"two words\""));
  auto runner = Runner();

  EXPECT_EQ(runner->Start(), std::nullopt);
  EXPECT_TRUE(runner->Active());
  EXPECT_EQ(runner->RunningVersion(), "0.42.1");
  EXPECT_EQ(runner->Start(), AlreadyRunning);
  ASSERT_TRUE(WaitForToken());
  ASSERT_EQ(Games().size(), 1u);
  const pid_t pid = Games()[0];

  const std::vector<std::string> report = ReportLines();
  ASSERT_GE(report.size(), 3u);
  EXPECT_EQ(report[0], std::string("platform ") + PlatformOrigin);
  EXPECT_EQ(report[1], "option --fullscreen");
  EXPECT_EQ(report[2], "option two words");
  const std::string launchFile = (fs::path(game_.Versions()) / "0.42.1" / "bin" / "Velkorand.x86_64").string();
  const std::vector<std::string> lines = log_.Lines();
  const auto started = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("[LAUNCHER] started ", 0) == 0;
  });
  ASSERT_NE(started, lines.end());
  EXPECT_EQ(started->substr(0, started->find("--launcher-pipe=vk-")),
            fmt::format("[LAUNCHER] started {} (process {}) ", launchFile, pid));
  EXPECT_NE(started->find(fmt::format(" --platform-url={} --stay --report={} --fullscreen \"two words\"",
                                      PlatformOrigin, Report())),
            std::string::npos)
      << *started;

  // The record: start ticks, game folder, version folder, and the start marker of the process.
  const std::vector<std::string> record = RunningGames::LinesOf(Record(pid));
  ASSERT_EQ(record.size(), 4u);
  EXPECT_EQ(Record(pid).back(), '\n');
  EXPECT_EQ(record[1], root_);
  EXPECT_EQ(record[2], "0.42.1");
  EXPECT_EQ(record[3], RunningGames::LinuxStart(pid));
  EXPECT_EQ(record[3], base::ProcessStat::BootId() + "/" + std::to_string(base::ProcessStat::Of(pid)->StartTicks));
  ASSERT_TRUE(RunningGames::TicksIn(record[0]));
  EXPECT_EQ(RunningGames::Runs(pid, *RunningGames::TicksIn(record[0]), record[3]), Liveness::Yes);
  EXPECT_EQ(RunningGames::Runs(pid, *RunningGames::TicksIn(record[0]), ""), Liveness::Yes);
  EXPECT_TRUE(runner->InUse("0.42.1"));
  EXPECT_FALSE(runner->InUse("0.42.0"));

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(WaitForExits(1));
  EXPECT_TRUE(log_.Has(fmt::format("[LAUNCHER] the game (process {}) exited with code {}", pid, 128 + SIGTERM)));
  EXPECT_FALSE(runner->Active());
  EXPECT_EQ(RecordNames(), std::vector<std::string>{});
  EXPECT_FALSE(runner->InUse("0.42.1"));

  // Idle again: the next Play starts a new run.
  EXPECT_EQ(runner->Start(), std::nullopt);
  ASSERT_TRUE(WaitForToken(1));
  EXPECT_EQ(Games().size(), 2u);
}

TEST_F(GameRunnerTest, TheExitCodeIsLoggedAndExitedRaisedOnceEvenWhenAHandlerFails) {
  Install("0.42.1");
  SetOptions("--exit-code=7 --report=" + Report());
  auto runner = Runner();
  runner->Exited().Connect([](IGameRun&) { throw std::runtime_error("the panel is gone"); });

  ASSERT_EQ(runner->Start(), std::nullopt);
  ASSERT_TRUE(WaitForExits(1));
  ASSERT_TRUE(runner->Watch().WaitFor(10s));
  const pid_t pid = Games().at(0);
  EXPECT_TRUE(log_.Has(fmt::format("[LAUNCHER] the game (process {}) exited with code 7", pid)));
  EXPECT_TRUE(log_.Has("[LAUNCHER] after the game exited: the panel is gone"));
  EXPECT_EQ(Exits(), 1);
  EXPECT_FALSE(runner->Active());
  EXPECT_FALSE(fs::exists(RunningGames::File(records_, pid)));
}

TEST_F(GameRunnerTest, TheGameHoldsOnlyItsStreamsAndItsPipeAndRunsInItsVersionFolder) {
  Install("0.42.1");
  SetOptions(Staying("--list-fds --say-folder"));
  // Descriptors of the launcher that a careless start would hand on: a lock, a log, a listener.
  base::UniqueFd lock = base::UniqueFd::Open((home_.Root() / "launcher.lock").string(), O_RDWR | O_CREAT, 0600);
  base::UniqueFd logFile = base::UniqueFd::Open((home_.Root() / "launcher.log").string(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(::fcntl(logFile.Get(), F_SETFD, 0), 0);
  auto runner = Runner();

  ASSERT_EQ(runner->Start(), std::nullopt);
  ASSERT_TRUE(WaitForToken());
  const std::vector<std::string> report = ReportLines();
  const std::string folder = (fs::path(game_.Versions()) / "0.42.1").string();
  EXPECT_NE(std::find(report.begin(), report.end(), "folder " + folder), report.end()) << ::testing::PrintToString(report);
  // 0-2 are the launcher's own streams; 3 is the game's end of its pipe.
  EXPECT_NE(std::find(report.begin(), report.end(), "fds 0 1 2 3"), report.end()) << ::testing::PrintToString(report);
  const pid_t pid = Games().at(0);
  const std::string self = fs::read_symlink("/proc/self/fd/1").string();
  EXPECT_EQ(fs::read_symlink(fmt::format("/proc/{}/fd/1", pid)).string(), self);
  EXPECT_EQ(fs::read_symlink(fmt::format("/proc/{}/fd/3", pid)).string().rfind("socket:", 0), 0u);
}

struct Refusal {
  const char* Name;
  std::function<void(RunnerFixture&)> Arrange;
  std::string Answer;
};

class RefusedStartTest : public RunnerFixture, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedStartTest, AnswersItsProblemAndStaysIdle) {
  GetParam().Arrange(*this);
  auto runner = Runner();
  EXPECT_EQ(runner->Start(), GetParam().Answer);
  EXPECT_FALSE(runner->Active());
  EXPECT_EQ(runner->RunningVersion(), std::nullopt);
  EXPECT_EQ(RecordNames(), std::vector<std::string>{});
  EXPECT_EQ(Games(), std::vector<pid_t>{});
}

const std::string KeptManifest =
    "The installed version's kept manifest is missing or unreadable, so its launch file isn't known: Repair, in "
    "Settings, or Update installs it again.";

INSTANTIATE_TEST_SUITE_P(
    GameRunnerTest, RefusedStartTest,
    ::testing::Values(
        Refusal{"NothingCurrent", [](RunnerFixture&) {}, "Nothing is installed to start."},
        Refusal{"CurrentFolderMissing",
                [](RunnerFixture& f) { f.game_.WritePointer(updates::GameRoot::CurrentPointer, "0.42.1"); },
                "Nothing is installed to start."},
        Refusal{"NoServer",
                [](RunnerFixture& f) {
                  f.Install("0.42.1");
                  f.ChooseServer(false);
                },
                "No server is chosen: pick one in Settings."},
        Refusal{"OptionsRefused",
                [](RunnerFixture& f) {
                  f.Install("0.42.1");
                  f.SetOptions("--launcher-pipe=mine");
                },
                GameRunner::OptionsRefused(*LaunchOptions::Split(std::string("--launcher-pipe=mine")).Problem)},
        Refusal{"NoKeptManifest",
                [](RunnerFixture& f) {
                  f.Install("0.42.1");
                  fs::remove(f.game_.KeptManifestPath("0.42.1"));
                },
                KeptManifest},
        Refusal{"NoReleaseForThisPlatform", [](RunnerFixture& f) { f.Install("0.42.1", RunnerFixture::Launch, "macos-x64"); },
                KeptManifest},
        Refusal{"LaunchPathOutsideTheVersion",
                [](RunnerFixture& f) {
                  f.Install("0.42.1");
                  tests::WriteFile(f.game_.KeptManifestPath("0.42.1"),
                                   [] {
                                     auto payload = tests::ManifestSigner::SamplePayload();
                                     payload["platforms"]["linux-x64"]["game"]["launch"] = "../../outside";
                                     return tests::ManifestSigner::Text(payload);
                                   }());
                },
                KeptManifest},
        Refusal{"LaunchFileMissing",
                [](RunnerFixture& f) { f.Install("0.42.1", RunnerFixture::Launch, "linux-x64", false); },
                "The installed version's launch file is missing: Repair, in Settings, downloads it again."}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.Name); });

TEST_F(GameRunnerTest, ALaunchFileThatCantBeRunIsReportedWithTheSystemsWords) {
  Install("0.42.1", Launch, "linux-x64", false);
  const fs::path file = fs::path(game_.Versions()) / "0.42.1" / Launch;
  tests::WriteFile(file, "not a program");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  auto runner = Runner();

  const std::optional<std::string> answer = runner->Start();
  const std::string failure = fmt::format("can't start {}: Permission denied (errno 13)", file.string());
  EXPECT_EQ(answer, "The game couldn't be started (" + failure + ").");
  EXPECT_TRUE(log_.Has("[LAUNCHER] " + file.string() + " couldn't be started: " + failure));
  EXPECT_FALSE(runner->Active());
  EXPECT_EQ(RecordNames(), std::vector<std::string>{});
}

TEST_F(GameRunnerTest, AVersionSwitchedWhileStartingIsNotStarted) {
  Install("0.42.1");
  Install("0.43.0", Launch, "linux-x64", true, false);
  // The installer switches "current" while the runner reads the kept manifest.
  updates::GameRoot switching(root_, nullptr, [this](const std::string& path) {
    game_.WritePointer(updates::GameRoot::CurrentPointer, "0.43.0");
    const std::string text = tests::ReadFile(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
  });
  auto runner = Runner(switching);
  EXPECT_EQ(runner->Start(),
            "The installed version changed while the game was starting, so it wasn't started: press Play again.");
  EXPECT_FALSE(runner->Active());
  EXPECT_EQ(Games(), std::vector<pid_t>{});
}

TEST_F(GameRunnerTest, AGameWhoseRecordCantBeWrittenIsStillServedWatchedAndCountedAsRunning) {
  Install("0.42.1");
  SetOptions(Staying());
  // A file where the records folder belongs: the record can't be written, even by root.
  tests::WriteFile(records_, "in the way");
  auto runner = Runner();

  ASSERT_EQ(runner->Start(), std::nullopt);
  ASSERT_TRUE(WaitForToken());
  EXPECT_TRUE(log_.WaitFor([](const std::string& line) {
    return line.rfind("[LAUNCHER] the running game's record couldn't be written: ", 0) == 0;
  }));
  EXPECT_TRUE(runner->Active());
  EXPECT_EQ(runner->Start(), AlreadyRunning);
  EXPECT_TRUE(runner->InUse("0.42.1"));

  const pid_t pid = Games().at(0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(WaitForExits(1));
  EXPECT_FALSE(runner->Active());
  EXPECT_TRUE(log_.Has(fmt::format("[LAUNCHER] the game (process {}) exited with code {}", pid, 128 + SIGTERM)));
  EXPECT_EQ(tests::ReadFile(records_), "in the way");
}

TEST_F(GameRunnerTest, AGameWhoseWatchCantStartEndsItsRunSoPlayComesBack) {
  Install("0.42.1");
  SetOptions(Staying());
  auto runner = Runner();
  // A closed work group starts no watch: the run must not stay active for good.
  base::WorkGroup closed;
  closed.Close(0ms);
  {
    const base::WorkGroup::Use use(closed);
    ASSERT_EQ(runner->Start(), std::nullopt);
  }
  ASSERT_EQ(Games().size(), 1u);
  const pid_t pid = Games().at(0);
  EXPECT_TRUE(log_.Has(fmt::format("[LAUNCHER] the game (process {}) can't be watched: Cancelled", pid)));
  EXPECT_FALSE(runner->Active());
  EXPECT_EQ(Exits(), 1);
  EXPECT_FALSE(fs::exists(RunningGames::File(records_, pid)));
  // Play is back: the next start starts a game.
  EXPECT_EQ(runner->Start(), std::nullopt);
  EXPECT_EQ(Games().size(), 2u);
  EXPECT_TRUE(runner->Active());
}

TEST_F(GameRunnerTest, AGameAnEarlierLauncherStartedIsAdoptedAndItsExitSeen) {
  Install("0.42.1");
  SetOptions(Staying());
  auto earlier = Runner();
  ASSERT_EQ(earlier->Start(), std::nullopt);
  ASSERT_TRUE(WaitForToken());
  const pid_t pid = Games().at(0);

  // A later launcher over the same folders; its runner has a watch and Exited of its own.
  auto later = std::make_shared<GameRunner>(game_, Settings(), LogSink(), records_);
  runners_.push_back(later);
  std::atomic<int> laterExits = 0;
  later->Exited().Connect([&laterExits](IGameRun&) { ++laterExits; });
  EXPECT_TRUE(later->AdoptEarlier());
  EXPECT_TRUE(log_.Has(fmt::format("[LAUNCHER] an earlier launcher's game (process {}) runs from 0.42.1", pid)));
  EXPECT_EQ(later->RunningVersion(), "0.42.1");
  EXPECT_EQ(later->Start(), AlreadyRunning);
  EXPECT_FALSE(later->AdoptEarlier());

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(later->Watch().WaitFor(10s));
  EXPECT_EQ(laterExits.load(), 1);
  EXPECT_FALSE(later->Active());
  EXPECT_TRUE(log_.Has(fmt::format("[LAUNCHER] the earlier launcher's game (process {}) exited", pid)));
  ASSERT_TRUE(earlier->Watch().WaitFor(10s));
  EXPECT_EQ(RecordNames(), std::vector<std::string>{});
}

TEST_F(GameRunnerTest, AProcessOfAnotherParentIsAdoptedFromItsRecordAndItsExitSeen) {
  Orphan game;
  RunningGames::Record(records_, game.Pid(), game.StartTicks(), root_, "0.41.0~2", LogSink());
  auto runner = Runner();

  EXPECT_TRUE(runner->AdoptEarlier());
  EXPECT_EQ(runner->RunningVersion(), "0.41.0~2");
  EXPECT_TRUE(runner->InUse("0.41.0~2"));
  game.Kill();
  ASSERT_TRUE(WaitForExits(1));
  ASSERT_TRUE(runner->Watch().WaitFor(10s));
  EXPECT_FALSE(runner->Active());
  EXPECT_TRUE(log_.Has(fmt::format("[LAUNCHER] the earlier launcher's game (process {}) exited", game.Pid())));
  EXPECT_EQ(RecordNames(), std::vector<std::string>{});
}

struct RecordCase {
  const char* Name;
  // The record's text for a live process started at `ticks` with `marker`.
  std::function<std::string(std::int64_t ticks, const std::string& marker, const std::string& root)> Text;
  bool Held;     // Holds answers true for 0.42.1 of this game folder
  bool Kept;     // the file is still there after Holds
  bool Adopted;  // AdoptEarlier takes it
};

class RecordReadingTest : public RunnerFixture, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordReadingTest, HoldsFindAndAdoptAgree) {
  Orphan process;
  const std::string marker = RunningGames::LinuxStart(process.Pid());
  ASSERT_FALSE(marker.empty());
  const std::string path = RunningGames::File(records_, process.Pid());
  tests::WriteFile(path, GetParam().Text(process.StartTicks(), marker, root_));

  EXPECT_EQ(RunningGames::Holds(records_, root_, "0.42.1"), GetParam().Held);
  EXPECT_EQ(fs::exists(path), GetParam().Kept);
  if (GetParam().Kept) {
    auto runner = Runner();
    EXPECT_EQ(runner->AdoptEarlier(), GetParam().Adopted);
    EXPECT_EQ(runner->Active(), GetParam().Adopted);
    process.Kill();
    EXPECT_TRUE(runner->Watch().WaitFor(10s));
  }
}

INSTANTIATE_TEST_SUITE_P(
    GameRunnerTest, RecordReadingTest,
    ::testing::Values(
        RecordCase{"Whole",
                   [](std::int64_t t, const std::string& m, const std::string& r) {
                     return fmt::format("{}\n{}\n0.42.1\n{}\n", t, r, m);
                   },
                   true, true, true},
        RecordCase{"WrongMarker",
                   [](std::int64_t t, const std::string&, const std::string& r) {
                     return fmt::format("{}\n{}\n0.42.1\n{}/1\n", t, r, base::ProcessStat::BootId());
                   },
                   false, false, false},
        RecordCase{"NoMarkerAndTheRightStart",
                   [](std::int64_t t, const std::string&, const std::string& r) {
                     return fmt::format("{}\r\n{}\r\n0.42.1", t, r);
                   },
                   true, true, true},
        RecordCase{"NoMarkerAndAStartTwoSecondsAway",
                   [](std::int64_t t, const std::string&, const std::string& r) {
                     return fmt::format("{}\n{}\n0.42.1\n", t - 2 * RunningGames::StartTolerance, r);
                   },
                   false, false, false},
        RecordCase{"TwoLines",
                   [](std::int64_t t, const std::string&, const std::string& r) { return fmt::format("{}\n{}\n", t, r); },
                   false, false, false},
        RecordCase{"SignedTicks",
                   [](std::int64_t t, const std::string& m, const std::string& r) {
                     return fmt::format("+{}\n{}\n0.42.1\n{}\n", t, r, m);
                   },
                   false, false, false},
        RecordCase{"TicksPastTheLastDay",
                   [](std::int64_t, const std::string& m, const std::string& r) {
                     return fmt::format("{}\n{}\n0.42.1\n{}\n", RunningGames::MaxTicks + 1, r, m);
                   },
                   false, false, false},
        RecordCase{"AnotherGameFolder",
                   [](std::int64_t t, const std::string& m, const std::string& r) {
                     return fmt::format("{}\n{}-other\n0.42.1\n{}\n", t, r, m);
                   },
                   false, true, false},
        RecordCase{"AnotherVersion",
                   [](std::int64_t t, const std::string& m, const std::string& r) {
                     return fmt::format("{}\n{}\n0.42.0\n{}\n", t, r, m);
                   },
                   false, true, true}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.Name); });

TEST_F(GameRunnerTest, RecordsOfEndedGamesAreDeletedAndOtherFilesLeftAlone) {
  Orphan ended;
  const std::int64_t ticks = ended.StartTicks();
  const std::string marker = RunningGames::LinuxStart(ended.Pid());
  ended.Kill();
  ASSERT_TRUE(base::Process::Open(ended.Pid()).value().ExitsWithin(10s));
  const auto ours = fmt::format("{}\n{}\n0.42.1\n{}\n", ticks, root_, marker);
  const auto theirs = fmt::format("{}\n{}-other\n0.42.1\n{}\n", ticks, root_, marker);
  WriteRecord(ended.Pid(), ours);
  tests::WriteFile(fs::path(records_) / "2147483646", theirs);
  for (const char* name : {"notes.txt", "-12", "2147483648", " 12", "12 "}) tests::WriteFile(fs::path(records_) / name, ours);
  fs::create_directories(fs::path(records_) / "13");

  auto runner = Runner();
  EXPECT_FALSE(runner->AdoptEarlier());
  EXPECT_EQ(RecordNames().size(), 8u);
  EXPECT_FALSE(runner->InUse("0.42.1"));
  std::vector<std::string> left = RecordNames();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{" 12", "-12", "12 ", "13", "2147483648", "notes.txt"}));
}

TEST_F(GameRunnerTest, AnUnreadableRecordCountsAsHoldingItsVersion) {
  // A folder can't be read as a record; a FIFO would be refused the same way.
  fs::create_directories(records_);
  ASSERT_EQ(::mkfifo((fs::path(records_) / "77").c_str(), 0600), 0);
  EXPECT_TRUE(RunningGames::Holds(records_, root_, "0.42.1"));
  EXPECT_TRUE(fs::exists(fs::path(records_) / "77"));
  EXPECT_FALSE(RunningGames::Find(records_, root_).Found);
  EXPECT_FALSE(RunningGames::Holds((home_.Root() / "nowhere").string(), root_, "0.42.1"));
}

TEST(RunningGamesTest, ReadsNamesTicksAndLinesStrictly) {
  EXPECT_EQ(RunningGames::IdOf("2147483647"), 2147483647);
  EXPECT_EQ(RunningGames::IdOf("0012"), 12);
  for (const char* name : {"", "-1", "+1", "2147483648", "1 ", "1.0", "x1"}) EXPECT_EQ(RunningGames::IdOf(name), std::nullopt) << name;
  EXPECT_EQ(RunningGames::TicksIn("3155378975999999999"), RunningGames::MaxTicks);
  for (const char* line : {"", "3155378975999999Lemma", "3155378976000000000", "99999999999999999999", "-1", " 1"}) {
    EXPECT_EQ(RunningGames::TicksIn(line), std::nullopt) << line;
  }
  EXPECT_EQ(RunningGames::TicksOf(std::chrono::system_clock::time_point{}), RunningGames::UnixEpochTicks);
  EXPECT_EQ(RunningGames::LinesOf("a\nb\r\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(RunningGames::LinesOf("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(RunningGames::LinesOf(""), std::vector<std::string>{});
  EXPECT_EQ(RunningGames::File("/s/running-games", 42), "/s/running-games/42");
}

}  // namespace
}  // namespace velkorand::launcher::core::launch
