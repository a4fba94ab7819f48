/*
 * Checks the offer to go back from the running launcher build to the previous one.
 * PreviousLauncher::For makes the offer, Status works out what is possible from the bundles on
 * disk, state.json, the signature tool and the lock, and Line puts that into words. Use takes the
 * offer by adding the running build to bad_builds, and Undo removes it again; both answer nothing
 * on success and a line when they refuse. The fixture keeps all of this below a TempHome, so a
 * test can change a file or the lock between two calls on the same offer.
 */
#include "launcher/core/packaging/PreviousLauncher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/core/packaging/MacSwapHost.h"
#include "tests/launcher/core/packaging/MacBundleFixture.h"

namespace velkorand::launcher::core::packaging {
namespace {

namespace fs = std::filesystem;

class PreviousLauncherTest : public ::testing::Test {
 protected:
  // Leaves the folders in place and a signature tool that accepts everything. Bundles and
  // state.json are up to each test.
  void SetUp() override {
    fs::create_directories(apps_);
    fs::create_directories(state_);
    Codesign("exit 0");
  }

  // The exit code of `body` is the verdict on the signature. A second call replaces the script,
  // since opening the stream empties the file.
  void Codesign(const std::string& body) const {
    std::ofstream(codesign_) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(codesign_, fs::perms::owner_all);
  }

  // The defaults are system 1 and running build 42, which is also the build most tests install.
  // The lock is passed as a callback and not as a value, so a test can change holdsLock_ after the
  // offer was made and the offer notices.
  std::unique_ptr<PreviousLauncher> Offer(int os = 1, std::optional<std::int32_t> running = 42) {
    // The offer and its host share this log, so lines_ holds the lines of both in the order they
    // were written.
    const auto log = [this](const std::string& line) { lines_.push_back(line); };
    return PreviousLauncher::For(os, running, home_.Home().string(), apps_.string(),
                                 std::make_shared<MacSwapHost>(settings_.string(), log, codesign_.string()), log,
                                 [this] { return holdsLock_.load(); });
  }

  void WriteState(const std::string& json) const { tests::WriteFile(state_ / "state.json", json); }
  // Parsing throws when the file is missing or isn't JSON, which fails the test that asked.
  nlohmann::json State() const { return nlohmann::json::parse(tests::ReadFile(state_ / "state.json")); }

  // Declared before the paths, because their initialisers call it.
  tests::TempHome home_;
  fs::path apps_ = home_.Root() / "Applications";
  fs::path state_ = home_.Home() / "Library/Application Support/Velkorand/launcher";
  fs::path settings_ = home_.Home() / "Library/Application Support/Velkorand/settings";
  fs::path codesign_ = home_.Root() / "codesign";
  fs::path previous_ = state_ / "previous/Velkorand Launcher.app";
  std::atomic<bool> holdsLock_{true};
  std::vector<std::string> lines_;
};

struct StatusCase {
  const char* Name;
  // The build in the installed bundle. Offer() runs as build 42, so another number means the
  // bundle was replaced after the start.
  int Installed;
  int Previous;  // 0: none
  // The text of state.json, or "DIR" for a folder in its place.
  std::string State;
  std::vector<int> Staged;
  // The body of the signature script for this row.
  std::string Codesign;
  bool HoldsLock;
  // Its values are, in order, the verdict, the previous build, the build that starts next and the
  // build that would start after an undo. A value that is unknown or doesn't apply is empty.
  HandBackStatus Status;
  std::string Line;
};

class PreviousLauncherStatusTest : public PreviousLauncherTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(PreviousLauncherStatusTest, AnswersTheStatusAndItsLine) {
  const StatusCase& c = GetParam();
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", c.Installed);
  if (c.Previous > 0) tests::MakeBundle(previous_, c.Previous);
  for (int build : c.Staged) tests::StageBundle(state_, build);
  if (c.State == "DIR") {
    // A folder under the file's name makes reading fail for every user, root included, which
    // taking away the read permission wouldn't do.
    fs::create_directories(state_ / "state.json");
  } else {
    WriteState(c.State);
  }
  // Replaces the accepting script from SetUp.
  Codesign(c.Codesign);
  holdsLock_ = c.HoldsLock;
  const std::unique_ptr<PreviousLauncher> offer = Offer();
  ASSERT_TRUE(offer);
  const HandBackStatus status = offer->Status();
  EXPECT_EQ(status, c.Status);
  EXPECT_EQ(PreviousLauncher::Line(status), c.Line);
  // Using an offer that isn't there answers its line and records nothing.
  if (c.Status.State != HandBack::Offered) {
    EXPECT_EQ(offer->Use(), c.Line);
    EXPECT_FALSE(offer->Taken());
    // With a folder in place of the file there is no text to compare.
    if (c.State != "DIR") {
      // Both sides are parsed, so spacing and the order of keys don't count, only the values.
      EXPECT_EQ(State(), nlohmann::json::parse(c.State));
    }
  }
}

constexpr auto None = std::nullopt;

// With 42 running and 41 kept, 41 starts next; a staged 43 takes its place, and the line then
// names 43. A previous bundle that is itself build 42 counts as none. An unknown schema is treated
// like a file that can't be read, so nothing is changed on a guess. BelowMinimum refuses 41
// because the state asks for at least 42, and a refused signature gives the same Missing as lost
// files.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviousLauncherStatusTest,
    ::testing::Values(
        StatusCase{"Offered", 42, 41, R"({"schema":1})", {}, "exit 0", true, {HandBack::Offered, 41, 41, None},
                   "For a launcher that misbehaves: launcher build 41 starts instead, from the next start."},
        StatusCase{"OfferedWithAStagedBuildThatStartsInstead", 42, 41, R"({"schema":1})", {43}, "exit 0", true,
                   {HandBack::Offered, 41, 43, None},
                   "For a launcher that misbehaves: launcher build 43 starts instead, from the next start."},
        StatusCase{"NotCurrent", 43, 41, R"({"schema":1})", {}, "exit 0", true, {HandBack::NotCurrent, 41, None, None},
                   "The installed launcher changed since this one started. Restart it first."},
        StatusCase{"NoPrevious", 42, 0, R"({"schema":1})", {}, "exit 0", true, {HandBack::NoPrevious, None, None, None},
                   "There is no earlier launcher build to go back to."},
        StatusCase{"PreviousIsThisBuild", 42, 42, R"({"schema":1})", {}, "exit 0", true,
                   {HandBack::NoPrevious, None, None, None}, "There is no earlier launcher build to go back to."},
        StatusCase{"StateUnreadable", 42, 41, "DIR", {}, "exit 0", true, {HandBack::StateUnreadable, 41, None, None},
                   "The launcher's state file can't be read, so it can't go back to an earlier build."},
        StatusCase{"StateUnusable", 42, 41, R"({"schema":2})", {}, "exit 0", true,
                   {HandBack::StateUnreadable, 41, None, None},
                   "The launcher's state file can't be read, so it can't go back to an earlier build."},
        StatusCase{"Bad", 42, 41, R"({"schema":1,"bad_builds":[41]})", {}, "exit 0", true,
                   {HandBack::Bad, 41, None, None}, "Launcher build 41 is recorded as broken."},
        StatusCase{"BelowMinimum", 42, 41, R"({"schema":1,"min_launcher_build":42})", {}, "exit 0", true,
                   {HandBack::BelowMinimum, 41, None, None}, "Launcher build 41 is older than the game now needs."},
        StatusCase{"SignatureRefused", 42, 41, R"({"schema":1})", {}, "exit 1", true,
                   {HandBack::Missing, 41, None, None}, "Launcher build 41's files are gone or damaged."},
        StatusCase{"NoLock", 42, 41, R"({"schema":1})", {}, "exit 0", false, {HandBack::NoLock, 41, None, None},
                   "This launcher no longer holds its lock, so it can't change which launcher build starts. Restart "
                   "it first."}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.Name); });

TEST_F(PreviousLauncherTest, APreviousBundleWithoutItsProgramIsMissing) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
  tests::MakeBundle(previous_, 41);
  // The bundle still names its build, hence the 41 in the status, and the signature script still
  // accepts it. The absent program alone is enough for Missing.
  fs::remove(previous_ / "Contents/MacOS/velkorand-launcher");
  EXPECT_EQ(Offer()->Status(), (HandBackStatus{HandBack::Missing, 41, None, None}));
}

TEST_F(PreviousLauncherTest, UseRecordsTheRunningBuildBadAndUndoClearsIt) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
  tests::MakeBundle(previous_, 41);
  // Build 39 is there to show that other entries survive: the list goes from [39] to [39,42] with
  // Use and back to [39] with Undo.
  WriteState(R"({"schema":1,"bad_builds":[39]})");
  const std::unique_ptr<PreviousLauncher> offer = Offer();
  EXPECT_EQ(offer->Use(), None);
  EXPECT_TRUE(offer->Taken());
  EXPECT_EQ(State()["bad_builds"], nlohmann::json::parse("[39,42]"));
  EXPECT_EQ(lines_, std::vector<std::string>{
                        "[LAUNCHER] launcher build 42 recorded bad; launcher build 41 starts from the next start"});

  const HandBackStatus taken = offer->Status();
  // Build 41 is both the previous build and the next to start, and 42 is what an undo would bring
  // back.
  EXPECT_EQ(taken, (HandBackStatus{HandBack::UndoOffered, 41, 41, 42}));
  EXPECT_EQ(PreviousLauncher::Line(taken), "Launcher build 41 starts from the next start. Undo keeps this one.");
  // A second Use doesn't report success again: it answers the line of the present status.
  EXPECT_EQ(offer->Use(), "Launcher build 41 starts from the next start. Undo keeps this one.");

  // Emptied so that the check below sees only what Undo logs.
  lines_.clear();
  EXPECT_EQ(offer->Undo(), None);
  EXPECT_FALSE(offer->Taken());
  EXPECT_EQ(State()["bad_builds"], nlohmann::json::parse("[39]"));
  EXPECT_EQ(lines_, std::vector<std::string>{"[LAUNCHER] undone: launcher build 42 is no longer recorded bad and "
                                             "starts from the next start"});
  // The same object can be used again after an undo: its status returns to Offered, and a further
  // Undo is refused with a line because nothing is taken.
  EXPECT_EQ(offer->Status().State, HandBack::Offered);
  EXPECT_EQ(offer->Undo(), "There is nothing to undo.");
}

TEST_F(PreviousLauncherTest, AStagedBuildStartsWhicheverWayTheUserGoes) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
  tests::MakeBundle(previous_, 41);
  // Build 43 is newer than both bundles and waits to be installed, so it goes ahead of 41 and of
  // 42 alike.
  tests::StageBundle(state_, 43);
  WriteState(R"({"schema":1})");
  const std::unique_ptr<PreviousLauncher> offer = Offer();
  ASSERT_EQ(offer->Use(), None);
  EXPECT_EQ(lines_, std::vector<std::string>{
                        "[LAUNCHER] launcher build 42 recorded bad; launcher build 41 starts from the next start"});
  const HandBackStatus taken = offer->Status();
  // The last two values are equal, 43 and 43: undoing changes the record but not what starts. The
  // line says so where it otherwise promises that Undo keeps this launcher.
  EXPECT_EQ(taken, (HandBackStatus{HandBack::UndoOffered, 41, 43, 43}));
  EXPECT_EQ(PreviousLauncher::Line(taken), "Launcher build 43 starts from the next start. Undo doesn't change that.");
}

TEST_F(PreviousLauncherTest, WhatStartsNextCantBeReadWhenThePreviousBundleLostItsBuild) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
  tests::MakeBundle(previous_, 41);
  WriteState(R"({"schema":1})");
  const std::unique_ptr<PreviousLauncher> offer = Offer();
  ASSERT_EQ(offer->Use(), None);
  // Removed only after Use, since without a readable build there would have been nothing to take.
  // Going by the status, the previous and the next build become unknown, but undoing still leads
  // to 42.
  fs::remove(previous_ / "Contents/Info.plist");
  const HandBackStatus taken = offer->Status();
  EXPECT_EQ(taken, (HandBackStatus{HandBack::UndoOffered, None, None, 42}));
  EXPECT_EQ(PreviousLauncher::Line(taken), "Undo is offered, but which launcher build starts next can't be read.");
}

TEST_F(PreviousLauncherTest, ATakenOfferWithoutTheLockCantBeUndone) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
  tests::MakeBundle(previous_, 41);
  WriteState(R"({"schema":1})");
  const std::unique_ptr<PreviousLauncher> offer = Offer();
  ASSERT_EQ(offer->Use(), None);
  // The lock is lost between Use and Undo. Undo would have to write state.json, so it's refused,
  // the offer stays taken and build 42 stays in bad_builds.
  holdsLock_ = false;
  const HandBackStatus status = offer->Status();
  // The last value is empty because no undo is possible, while the build that starts next is still
  // known.
  EXPECT_EQ(status, (HandBackStatus{HandBack::UndoNoLock, 41, 41, None}));
  const std::string line =
      "Launcher build 41 starts from the next start. This launcher no longer holds its lock, so it can't undo that.";
  EXPECT_EQ(PreviousLauncher::Line(status), line);
  EXPECT_EQ(offer->Undo(), line);
  EXPECT_TRUE(offer->Taken());
  EXPECT_EQ(State()["bad_builds"], nlohmann::json::parse("[42]"));
  // Without a known next build the line leaves out its first sentence and speaks only of the lock.
  EXPECT_EQ(PreviousLauncher::Line({HandBack::UndoNoLock, 41, None, None}),
            "This launcher no longer holds its lock, so it can't undo going back to an earlier build.");
}

TEST_F(PreviousLauncherTest, UndoRefusesWhenTheInstalledBundleChanged) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
  tests::MakeBundle(previous_, 41);
  WriteState(R"({"schema":1})");
  const std::unique_ptr<PreviousLauncher> offer = Offer();
  ASSERT_EQ(offer->Use(), None);
  // The installed bundle now says 44, so clearing the mark on 42 would no longer bring 42 back.
  // Undo checks this before it writes, and the record stays [42].
  tests::WriteFile(apps_ / "Velkorand Launcher.app/Contents/Info.plist", tests::PlistFor("44"));
  EXPECT_EQ(offer->Undo(), "Launcher build 42's files have changed, so it can't be switched back to.");
  EXPECT_TRUE(offer->Taken());
  EXPECT_EQ(State()["bad_builds"], nlohmann::json::parse("[42]"));
}

TEST_F(PreviousLauncherTest, TheCardsOwnLinesNameTheirBuilds) {
  // No other test here produces this status, so its text is asked of Line directly.
  EXPECT_EQ(PreviousLauncher::Line({HandBack::NotInstalled, None, None, None}),
            "Only a launcher installed from the download page can go back to an earlier build.");
  EXPECT_EQ(PreviousLauncher::Line({HandBack::Missing, None, None, None}), "Launcher build 's files are gone or damaged.");
}

TEST_F(PreviousLauncherTest, NothingIsOfferedElsewhereThanOnAnInstalledMacLauncher) {
  tests::MakeBundle(apps_ / "Velkorand Launcher.app", 42);
  tests::MakeBundle(previous_, 41);
  // Both bundles are in place, so only the system or the unknown running build can be the reason.
  // The answer is a null pointer and not a status, which callers have to check before they use the
  // offer.
  EXPECT_EQ(Offer(2), nullptr);
  EXPECT_EQ(Offer(0), nullptr);
  EXPECT_EQ(Offer(1, None), nullptr);
}

}  // namespace
}  // namespace velkorand::launcher::core::packaging
