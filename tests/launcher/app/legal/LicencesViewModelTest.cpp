// The legal page's model: it reads its notices once, on the first Load, shows why they couldn't
// be read, and moves between the list and one notice.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/app/legal/LicencesViewModel.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/legal/InvalidDataError.h"
#include "launcher/core/legal/NoticesJsonError.h"
#include "tests/support/qt/GuiTestApp.h"
#include "tests/support/qt/PropertyRecorder.h"

namespace velkorand::launcher {
namespace {

using core::legal::Notice;

// A model is given a function that returns or throws, and is then watched through its lists, its
// problem text and the names of the properties it announces. This sample supplies one full notice,
// one with its optional fields empty, and one with two texts that end in stray whitespace. Nothing
// is read before Load. Opening a row then changes which notice is being read, and Back clears it.
NoticeLists Sample() {
  return {{{"zlib", "zlib1g-dev", "1.2.13", "Zlib", "Copyright Mark Adler\nhttps://zlib.net/", {"zlib licence \n\n"}},
           {"Bare", std::nullopt, "", "", "", {}}},
          {{"Godot Engine", std::nullopt, "", "MIT", "", {"first \t\n", "second\n"}}}};
}

class LicencesViewModelTest : public ::testing::Test {
 protected:
  LicencesViewModelTest() { tests::GuiTestApp(); }
};

TEST_F(LicencesViewModelTest, ReadsNothingUntilLoadAndThenOnlyOnce) {
  int reads = 0;
  // The counter sits inside the source, so it counts reads and not calls to Load.
  LicencesViewModel model([&reads] {
    ++reads;
    return Sample();
  });
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(model.LauncherList().isEmpty());
  EXPECT_TRUE(model.GameList().isEmpty());
  EXPECT_TRUE(model.ShowsList());
  EXPECT_FALSE(model.HasProblem());
  // The command exists before anything is loaded, so a view can bind to it at once.
  ASSERT_NE(model.Back(), nullptr);

  std::vector<std::string> mirrored;
  // Changes go out on two channels, this one and the one the recorder listens to. Both are
  // connected before Load so that neither misses a name.
  model.PropertyChanged.Connect([&mirrored](std::string name) { mirrored.push_back(std::move(name)); });
  tests::PropertyRecorder recorder(&model);
  model.Load();
  model.Load();
  EXPECT_EQ(reads, 1);
  // Four names after two calls: the second Load announces nothing. Problem and HasProblem are
  // announced even though the read succeeded.
  EXPECT_EQ(recorder.Names(), (QStringList{"Launcher", "Game", "Problem", "HasProblem"}));
  EXPECT_EQ(mirrored, (std::vector<std::string>{"Launcher", "Game", "Problem", "HasProblem"}));
  ASSERT_EQ(model.LauncherList().size(), 2);
  ASSERT_EQ(model.GameList().size(), 1);
  EXPECT_EQ(model.LauncherList()[0]->Title(), "zlib");
  EXPECT_EQ(model.GameList()[0]->Title(), "Godot Engine");
  EXPECT_FALSE(model.HasProblem());
}

TEST_F(LicencesViewModelTest, RowsShowTheirNoticeAsTheRowAndTheReadingPanelNeedIt) {
  LicencesViewModel model(Sample);
  model.Load();
  const NoticeRow& zlib = *model.LauncherList()[0];
  EXPECT_EQ(zlib.Version(), "1.2.13");
  EXPECT_TRUE(zlib.HasVersion());
  EXPECT_EQ(zlib.LicenceLine(), "Licence: Zlib");
  EXPECT_EQ(zlib.Detail(), "Copyright Mark Adler\nhttps://zlib.net/");
  EXPECT_TRUE(zlib.HasDetail());
  // The whitespace at the end of the source text is trimmed.
  EXPECT_EQ(zlib.Text(), "zlib licence");

  const NoticeRow& bare = *model.LauncherList()[1];
  EXPECT_FALSE(bare.HasVersion());
  // An empty licence still leaves the label, with its trailing space.
  EXPECT_EQ(bare.LicenceLine(), "Licence: ");
  EXPECT_FALSE(bare.HasDetail());
  EXPECT_EQ(bare.Text(), "");

  // Each text is trimmed at its end before joining, and one blank line separates them. Joined
  // untrimmed, they would keep the space and tab after "first".
  EXPECT_EQ(model.GameList()[0]->Text(), "first\n\nsecond");
}

TEST_F(LicencesViewModelTest, OpenAndBackMoveBetweenTheListAndOneNoticeWithoutRebuildingRows) {
  LicencesViewModel model(Sample);
  model.Load();
  // These pointers are kept to compare with the list at the end; equal pointers mean the same row
  // objects survived.
  const QList<NoticeRow*> rows = model.LauncherList();
  tests::PropertyRecorder recorder(&model);

  rows[0]->Open()->Execute();
  EXPECT_EQ(model.Reading(), rows[0]);
  EXPECT_TRUE(model.ShowsText());
  EXPECT_FALSE(model.ShowsList());
  // Opening the notice being read announces again.
  rows[0]->Open()->Execute();
  // Two openings give the three names twice, so there is no early return for a notice that is
  // already open.
  EXPECT_EQ(recorder.Names(), (QStringList{"Reading", "ShowsList", "ShowsText", "Reading", "ShowsList", "ShowsText"}));

  // Cleared so that the next check sees just what Back announces.
  recorder.Clear();
  model.Back()->Execute();
  EXPECT_EQ(model.Reading(), nullptr);
  EXPECT_TRUE(model.ShowsList());
  EXPECT_EQ(recorder.Names(), (QStringList{"Reading", "ShowsList", "ShowsText"}));
  EXPECT_EQ(model.LauncherList(), rows);
}

// The source throws, and the reason is the part of the message expected between the brackets.
struct Failure {
  const char* name;
  std::function<NoticeLists()> source;
  const char* reason;
};

// GoogleTest finds this through the type's namespace and prints the case name for a parameter
// instead of its raw bytes.
void PrintTo(const Failure& failure, std::ostream* os) { *os << failure.name; }

class LicencesLoadFailureTest : public ::testing::TestWithParam<Failure> {
 protected:
  LicencesLoadFailureTest() { tests::GuiTestApp(); }
};

TEST_P(LicencesLoadFailureTest, BecomesTheProblemAndIsNotRetried) {
  int reads = 0;
  // The count goes up before the source throws, so failed reads are counted too.
  LicencesViewModel model([&reads, source = GetParam().source] {
    ++reads;
    return source();
  });
  tests::PropertyRecorder recorder(&model);
  model.Load();
  model.Load();
  // A failure uses up the one read just as a success does; the second Load leaves the problem as
  // it is.
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(model.Problem().toStdString(), std::string("The launcher couldn't read its licence notices (") + GetParam().reason +
                                               "). They are also in THIRD-PARTY-NOTICES.txt beside the launcher.");
  EXPECT_TRUE(model.HasProblem());
  EXPECT_TRUE(model.LauncherList().isEmpty());
  EXPECT_TRUE(model.GameList().isEmpty());
  // The same names in the same order as after a successful read, so a view needs no separate path
  // for failure.
  EXPECT_EQ(recorder.Names(), (QStringList{"Launcher", "Game", "Problem", "HasProblem"}));
}

// The last case throws an int, which no handler for std::exception catches; it has no message to
// quote, so a fixed reason stands in. The names become part of the test names, so they must be
// unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, LicencesLoadFailureTest,
    ::testing::Values(
        Failure{"InvalidData", []() -> NoticeLists { throw core::legal::InvalidDataError("its notices aren't embedded"); },
                "its notices aren't embedded"},
        Failure{"Io", []() -> NoticeLists { throw core::base::IoError("couldn't read x: Permission denied", 13); },
                "couldn't read x: Permission denied"},
        Failure{"Json", []() -> NoticeLists { throw core::legal::NoticesJsonError("syntax error"); }, "syntax error"},
        Failure{"AnyOther", []() -> NoticeLists { throw std::logic_error("a defect"); }, "a defect"},
        Failure{"NotAnException", []() -> NoticeLists { throw 7; }, "an unknown failure"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velkorand::launcher
