// The logs page's model over real log folders in a temporary home: which file it shows, what it
// shows of it, and how it answers files that are empty, gone or not files at all.
#include "launcher/app/logs/LogsViewModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "launcher/core/base/WorkGroup.h"
#include "launcher/core/logs/GameLogFolder.h"
#include "tests/launcher/app/logs/LogsReading.h"
#include "tests/support/TempHome.h"
#include "tests/support/qt/GuiTestApp.h"

namespace velkorand::launcher {
namespace {

namespace fs = std::filesystem;

// Compared whole and in order, so a missing, extra or reordered notification fails. A reload
// raises "Sources" and then these; choosing a file raises these alone.
const std::vector<std::string> kChooseNames = {"Selected", "NothingSelected", "SelectedTitle", "Text", "HasText",
                                               "IsEmptyFile", "IsCut", "Problem", "HasProblem"};

class LogsViewModelTest : public ::testing::Test {
 protected:
  // The zone is fixed to UTC before any log is read, because a row's time is compared with literal
  // text such as "2025-03-01 14:05".
  void SetUp() override {
    tests::GuiTestApp();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The opener records the folder and answers with the text of a failure, or an empty string
    // when it went well. It runs no file manager, and a test picks the answer through openAnswer_.
    model_ = LogsViewModel::ForThisMachine(paths_, [this](const std::string& folder) {
      opened_.push_back(folder);
      return openAnswer_;
    });
    // Connected before the first reload, so names_ holds that reload's notifications from the
    // start.
    model_->PropertyChanged.Connect([this](const std::string& name) { names_.push_back(name); });
  }

  // A log file written at `minutesAgo` before a fixed moment.
  static void Log(const fs::path& path, const std::string& text, int minutesAgo) {
    tests::WriteFile(path, text);
    // Writing the file stamps it with the present, so its time must be set afterwards. A larger
    // minutesAgo puts the row further down its source's list, which the tests rely on when they
    // pick rows by index.
    const auto when = fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo);
    fs::last_write_time(path, when);
  }
  std::string Shown() const { return model_->Selected() ? model_->Selected()->File().Path : "(none)"; }
  // One flag for each row, the launcher's files before the game's, so a single comparison shows
  // both which row is chosen and that no other is.
  std::vector<bool> Flags() const {
    std::vector<bool> flags;
    for (const LogSourceItem* source : model_->Sources()) {
      for (const LogFileItem* file : source->Files()) flags.push_back(file->IsSelected());
    }
    return flags;
  }

  // Members are initialised in the order they are declared: the temporary home has to stand before
  // the paths below are worked out.
  tests::TempHome home_;
  core::files::LauncherPaths paths_ = core::files::LauncherPaths::Current();
  fs::path launcher_ = paths_.Logs;
  fs::path game_ = core::logs::GameLogFolder::Current();
  std::vector<std::string> opened_;
  std::string openAnswer_;
  std::vector<std::string> names_;
  // Declared last and so destroyed first: the callbacks given to the model use opened_,
  // openAnswer_ and names_ through this fixture.
  std::unique_ptr<LogsViewModel> model_;
};

TEST_F(LogsViewModelTest, WithoutAnyLogsBothSourcesShowTheirEmptyStates) {
  EXPECT_EQ(model_->SelectedTitle(), "LOG") << "before the first reload";
  EXPECT_TRUE(model_->Sources().empty());
  // The launcher's folder exists but is empty, while the game's is never made. Both sources are
  // therefore empty, yet just the launcher's can be opened.
  fs::create_directories(launcher_);
  model_->Reload();
  ASSERT_TRUE(tests::SettleLogs(*model_));
  ASSERT_EQ(model_->Sources().size(), 2u);
  const LogSourceItem& launcher = *model_->Sources()[0];
  const LogSourceItem& game = *model_->Sources()[1];
  EXPECT_EQ(launcher.Title(), "Launcher");
  EXPECT_EQ(launcher.Folder(), paths_.Logs);
  EXPECT_TRUE(launcher.CanOpen());
  EXPECT_EQ(launcher.OpenReason(), "");
  EXPECT_EQ(launcher.OpenName(), "Open the launcher log folder");
  EXPECT_EQ(game.Title(), "Game");
  EXPECT_EQ(game.Folder(), game_.string());
  EXPECT_FALSE(game.CanOpen());
  EXPECT_EQ(game.OpenReason(), "Not created yet");
  EXPECT_TRUE(launcher.IsEmpty() && game.IsEmpty());
  EXPECT_TRUE(model_->NothingSelected());
  EXPECT_EQ(model_->SelectedTitle(), "LOG");
  EXPECT_FALSE(model_->HasText() || model_->IsEmptyFile() || model_->HasProblem() || model_->IsCut());
  // Even a reload that finds nothing to select goes through the choosing step, so its names follow
  // "Sources".
  std::vector<std::string> expected = {"Sources"};
  expected.insert(expected.end(), kChooseNames.begin(), kChooseNames.end());
  EXPECT_EQ(names_, expected);
}

TEST_F(LogsViewModelTest, TheShownFileStaysChosenAcrossReloadsWhileItExists) {
  Log(launcher_ / "launcher.log", "now\n", 1);
  Log(launcher_ / "launcher.1.log", "before\n", 60);
  Log(game_ / "godot.log", "game\n", 0);
  model_->Reload();
  ASSERT_TRUE(tests::SettleLogs(*model_));
  EXPECT_EQ(Shown(), (launcher_ / "launcher.log").string()) << "the newest launcher log, though a game log is newer";
  // The row is taken by position: at 60 minutes old it comes after launcher.log at 1 minute. Later
  // checks fetch the rows afresh from Sources(), since a reload makes new items.
  LogFileItem* older = model_->Sources()[0]->Files()[1];
  ASSERT_EQ(older->Name(), "launcher.1.log");
  older->Select()->Execute();
  ASSERT_TRUE(tests::SettleLogs(*model_));
  EXPECT_EQ(model_->Text(), "before");
  EXPECT_EQ(Flags(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(model_->SelectedTitle(), "LAUNCHER \u00b7 LAUNCHER.1.LOG");

  model_->Refresh()->Execute();

  ASSERT_TRUE(tests::SettleLogs(*model_));
  EXPECT_EQ(Shown(), (launcher_ / "launcher.1.log").string());
  EXPECT_EQ(Flags(), (std::vector<bool>{false, true, false})) << "the new items carry the choice";

  // With the chosen file gone, the choice falls back to the newest launcher log. Two rows remain,
  // launcher.log and godot.log, hence two flags.
  fs::remove(launcher_ / "launcher.1.log");
  model_->Reload();
  ASSERT_TRUE(tests::SettleLogs(*model_));
  EXPECT_EQ(Shown(), (launcher_ / "launcher.log").string());
  EXPECT_EQ(Flags(), (std::vector<bool>{true, false}));

  // Choosing the shown file again reads it again.
  Log(launcher_ / "launcher.log", "now\nand later\n", 0);
  // Cleared so that what follows holds the second choice's notifications alone; "Sources" must not
  // be among them, as choosing doesn't list the folders again.
  names_.clear();
  model_->Sources()[0]->Files()[0]->Select()->Execute();
  ASSERT_TRUE(tests::SettleLogs(*model_));
  EXPECT_EQ(model_->Text(), "now\nand later");
  EXPECT_EQ(names_, kChooseNames);
}

TEST_F(LogsViewModelTest, WithoutLauncherLogsTheNewestGameLogIsShown) {
  fs::create_directories(launcher_);
  Log(game_ / "godot.log", "newest\n", 2);
  Log(game_ / "godot2024-01-01.log", "old\n", 300);
  // By name crash.log would come before godot.log, but it is 5 minutes old against 2, so this
  // tells an order by time from one by name.
  Log(game_ / "crash.log", "newer\n", 5);
  model_->Reload();
  ASSERT_TRUE(tests::SettleLogs(*model_));
  EXPECT_EQ(Shown(), (game_ / "godot.log").string());
  EXPECT_EQ(model_->SelectedTitle(), "GAME \u00b7 GODOT.LOG");
  EXPECT_TRUE(model_->Sources()[1]->CanOpen());
}

TEST_F(LogsViewModelTest, FilesShowTheirTailOrSayWhyTheyCant) {
  struct Case {
    const char* name;
    std::string content;
    bool cut;
    bool empty;
    std::string text;
  };
  // 300000 bytes: the read starts 262144 from the end, inside a line, which is left out.
  std::string big;
  // Lines of 300 bytes, so the byte limit cuts before the line limit does.
  for (int i = 0; big.size() < 300000; ++i) big += "line " + std::to_string(100000 + i) + " " + std::string(287, '.') + "\n";
  big.resize(300000);
  big.back() = '\n';
  const std::string bigTail = big.substr(big.size() - 262144);
  // The length leaves out the cut line with its line break and also the file's last line break,
  // which the page doesn't show: 873 * 300 - 1 = 261899 bytes.
  const std::string expectedBig = bigTail.substr(bigTail.find('\n') + 1, bigTail.size() - bigTail.find('\n') - 2);
  std::string many;
  // At most 12 bytes a line, so about 18 KB in all: far below the byte limit, which leaves the
  // limit of 1000 lines to do the cutting. Entries 500 to 1499 stay, without their carriage
  // returns.
  for (int i = 0; i < 1500; ++i) many += "entry " + std::to_string(i) + "\r\n";
  std::string lastThousand;
  for (int i = 500; i < 1500; ++i) lastThousand += (i > 500 ? "\n" : "") + ("entry " + std::to_string(i));
  const Case cases[] = {
      {"short", "first\r\nsecond\n", false, false, "first\nsecond"},
      {"300000 bytes", big, true, false, expectedBig},
      {"1500 lines", many, true, false, lastThousand},
      {"empty", "", false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case writes the same path, so the folder is emptied first and the reload has to read
    // the new content of a file that was already chosen.
    fs::remove_all(launcher_);
    Log(launcher_ / "launcher.log", c.content, 0);
    model_->Reload();
    ASSERT_TRUE(tests::SettleLogs(*model_));
    EXPECT_EQ(model_->IsCut(), c.cut);
    EXPECT_EQ(model_->IsEmptyFile(), c.empty);
    EXPECT_EQ(model_->HasText(), !c.empty);
    EXPECT_FALSE(model_->HasProblem());
    // Compared whole, but reported by size: the texts run to a quarter megabyte.
    EXPECT_TRUE(model_->Text() == c.text) << model_->Text().size() << " bytes shown, " << c.text.size() << " expected";
    // The 1500 lines are cut too, but by count, and they begin with "entry"; the size keeps them
    // out of this check.
    if (c.cut && c.content.size() > 262144) {
      EXPECT_EQ(model_->Text().rfind("line ", 0), 0u) << "no partial first line";
    }
  }
}

TEST_F(LogsViewModelTest, AFileThatWentOrTurnedIntoAPipeShowsWhyWithoutHoldingThePageUp) {
  Log(launcher_ / "launcher.log", "hello\n", 0);
  Log(launcher_ / "x.log", "was a file\n", 10);
  Log(launcher_ / "gone.log", "soon gone\n", 20);
  model_->Reload();
  ASSERT_TRUE(tests::SettleLogs(*model_));
  // Both rows are kept from this listing and used after their files change on disk. No reload
  // comes in between, so the model still offers them and meets the change when it reads.
  LogFileItem* pipe = model_->Sources()[0]->Files()[1];
  LogFileItem* gone = model_->Sources()[0]->Files()[2];
  ASSERT_EQ(pipe->Name(), "x.log");
  ASSERT_EQ(gone->Name(), "gone.log");

  fs::remove(launcher_ / "gone.log");
  gone->Select()->Execute();
  ASSERT_TRUE(tests::SettleLogs(*model_));
  EXPECT_TRUE(model_->HasProblem());
  EXPECT_EQ(model_->Problem(), "Couldn't read gone.log: No such file or directory");
  EXPECT_FALSE(model_->HasText());
  EXPECT_FALSE(model_->IsEmptyFile());
  EXPECT_EQ(model_->Text(), "");

  // A reader of a FIFO without a writer would wait for ever; the page reads only regular files.
  fs::remove(launcher_ / "x.log");
  // The pipe takes the path of a row already listed, so the check for a regular file has to happen
  // at reading time and not just when the folder is listed.
  ASSERT_EQ(::mkfifo((launcher_ / "x.log").c_str(), 0600), 0);
  pipe->Select()->Execute();
  ASSERT_TRUE(tests::SettleLogs(*model_));
  EXPECT_EQ(model_->Problem(), "Couldn't read x.log: not a regular file");
  EXPECT_FALSE(model_->HasText());
  EXPECT_FALSE(model_->IsEmptyFile());
  model_->Reload();
  ASSERT_TRUE(tests::SettleLogs(*model_));
  ASSERT_EQ(model_->Sources()[0]->Files().size(), 1u) << "a pipe named like a log isn't listed";
  EXPECT_EQ(model_->Sources()[0]->Files()[0]->Name(), "launcher.log");
}

TEST_F(LogsViewModelTest, FileRowsNameTheirTimeAndSizeAndFolderOpeningsKeepTheirAnswer) {
  // 12698 / 1024 is 12.4004, which the row shows as 12.4 KB.
  tests::WriteFile(launcher_ / "launcher.log", std::string(12698, 'x'));
  // 2025-03-01 14:05:00 UTC.
  const struct timespec times[2] = {{1740837900, 0}, {1740837900, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (launcher_ / "launcher.log").c_str(), times, 0), 0);
  model_->Reload();
  ASSERT_TRUE(tests::SettleLogs(*model_));
  const LogFileItem& file = *model_->Sources()[0]->Files()[0];
  EXPECT_EQ(file.Detail(), "2025-03-01 14:05 \u00b7 12.4 KB");
  EXPECT_EQ(file.AutomationName(), "Launcher log launcher.log, 2025-03-01 14:05 \u00b7 12.4 KB");

  names_.clear();
  openAnswer_ = "Couldn't open " + paths_.Logs + ": no file manager";
  model_->Sources()[0]->Open()->Execute();
  // Checked without settling: the opener is called and its answer stored before Execute returns,
  // unlike a file's reading.
  EXPECT_EQ(opened_, std::vector<std::string>{paths_.Logs});
  EXPECT_EQ(model_->OpenError(), openAnswer_);
  EXPECT_TRUE(model_->HasOpenError());
  EXPECT_EQ(names_, (std::vector<std::string>{"OpenError", "HasOpenError"}));
  // An empty answer means success and must clear the error of the attempt before.
  openAnswer_ = "";
  model_->OpenFolder(paths_.Logs);
  EXPECT_FALSE(model_->HasOpenError());
}

// A listing the test holds back until it opens the gate; every call after the first answers at once.
struct HeldListing {
  // Guards the fields below, which the worker and the test's thread share.
  std::mutex mutex;
  // Signals both ways: the worker tells the test it has entered, and the test tells the worker the
  // gate is open. Each side waits with a predicate, so a wake-up meant for the other does no harm.
  std::condition_variable changed;
  bool open = false;
  bool entered = false;
  // Used where the first call is held and later ones are not.
  int calls = 0;
};

std::vector<core::logs::LogSource> ListingOf(const fs::path& folder) {
  return {core::logs::LogCatalog::Read("Launcher", folder.string())};
}

TEST(LogsViewModelReadingTest, ABlockedReadingLeavesTheUiThreadTurningAndIsAppliedWhenItEnds) {
  tests::GuiTestApp();
  tests::TempHome home;
  const fs::path folder = core::files::LauncherPaths::Current().Logs;
  tests::WriteFile(folder / "launcher.log", "read at last");
  // Shared by the test and the listing's closure, so the gate lives as long as either still uses
  // it.
  auto held = std::make_shared<HeldListing>();
  LogsViewModel model(
      [held, folder] {
        std::unique_lock lock(held->mutex);
        held->entered = true;
        held->changed.notify_all();
        // Waiting releases the mutex, which lets the test see `entered` and later set `open`.
        held->changed.wait(lock, [&] { return held->open; });
        return ListingOf(folder);
      },
      [](const std::string&) { return std::string(); });

  model.Reload();
  {
    std::unique_lock lock(held->mutex);
    // The predicate covers a worker that entered before this wait began; the bound turns a listing
    // that never starts into a failure instead of a hang.
    ASSERT_TRUE(held->changed.wait_for(lock, std::chrono::seconds(60), [&] { return held->entered; }));
  }
  // The UI thread goes on turning while the worker is held: a timer of its own keeps firing.
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start(1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ticks < 5 && std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_GE(ticks, 5);
  // Nothing of an unfinished reading shows: the model reports that it is reading while its sources
  // and selection stay as they were.
  EXPECT_TRUE(model.Reading());
  EXPECT_TRUE(model.Sources().empty());
  EXPECT_TRUE(model.NothingSelected());

  {
    // Set under the lock so that the change can't fall between the worker's test of the predicate
    // and its sleep, where the notification would be missed.
    std::lock_guard lock(held->mutex);
    held->open = true;
  }
  held->changed.notify_all();
  ASSERT_TRUE(tests::SettleLogs(model));
  ASSERT_EQ(model.Sources().size(), 1u);
  EXPECT_EQ(model.Text(), "read at last");
  EXPECT_EQ(model.SelectedTitle(), "LAUNCHER \u00b7 LAUNCHER.LOG");
}

TEST(LogsViewModelReadingTest, AReadingThatANewerOneSupersededIsDroppedWhenItEnds) {
  tests::GuiTestApp();
  tests::TempHome home;
  const fs::path older = home.Root() / "older";
  const fs::path newer = home.Root() / "newer";
  tests::WriteFile(older / "launcher.log", "old listing\n");
  tests::WriteFile(newer / "launcher.log", "new listing\n");
  auto held = std::make_shared<HeldListing>();
  LogsViewModel model(
      [held, older, newer] {
        std::unique_lock lock(held->mutex);
        // The second call returns at once with the newer folder. It can take the mutex because the
        // held first call gave it up while waiting.
        if (++held->calls > 1) return ListingOf(newer);
        held->entered = true;
        held->changed.notify_all();
        held->changed.wait(lock, [&] { return held->open; });
        return ListingOf(older);
      },
      [](const std::string&) { return std::string(); });

  model.Reload();
  {
    std::unique_lock lock(held->mutex);
    // The second reload must wait for this: otherwise its listing might be the first to count
    // itself, and the newer reading would be the one held.
    ASSERT_TRUE(held->changed.wait_for(lock, std::chrono::seconds(60), [&] { return held->entered; }));
  }
  model.Reload();
  // Settles while the first worker is still held, so Reading() must not count a superseded reading
  // as outstanding.
  ASSERT_TRUE(tests::SettleLogs(model));
  EXPECT_EQ(model.Text(), "new listing");

  {
    std::lock_guard lock(held->mutex);
    held->open = true;
  }
  held->changed.notify_all();
  // The held worker posts before it ends; once none is left, what it posted is queued.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (core::base::WorkGroup::Current().Running() > 0 && std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  ASSERT_EQ(core::base::WorkGroup::Current().Running(), 0u);
  // One more turn delivers what the last worker queued. Without it the old result might never
  // reach the model, and the checks below would pass without proving that it was dropped.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_FALSE(model.Reading());
  ASSERT_EQ(model.Sources().size(), 1u);
  EXPECT_EQ(model.Sources()[0]->Folder(), newer.string());
  EXPECT_EQ(model.Text(), "new listing");
}

}  // namespace
}  // namespace velkorand::launcher
