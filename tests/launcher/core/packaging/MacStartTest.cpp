/*
 * Checks how the macOS launcher judges, from its own program path, whether it may run where it
 * stands. MacStart::Canonical folds other spellings and links of the installed program into one
 * path, while Blocks and PlaceOf judge a path. MoveToApplications::Decide turns system, build and
 * path into an answer and its log lines. The link resolver, the offer to a running launcher and
 * the log are callbacks, so the tests simulate links and a second launcher with lambdas.
 */
#include "launcher/core/packaging/MacStart.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/core/packaging/MoveToApplications.h"

namespace velkorand::launcher::core::packaging {
namespace {

const std::string Installed = "/Applications/Velkorand Launcher.app/Contents/MacOS/velkorand-launcher";

// Knows a single link: `from` leads to `to`, and any other path comes back unchanged. The lambda
// copies both strings, because it's used after the references passed here may have gone.
MacStart::LinkResolver Resolving(const std::string& from, const std::string& to) {
  return [from, to](const std::string& path) { return path == from ? to : path; };
}

TEST(MacStartTest, TheInstalledPathInAnyCaseIsCanonical) {
  EXPECT_EQ(MacStart::Canonical(Installed, {}), Installed);
  // The answer is the installed spelling, not the lower-case one passed in.
  EXPECT_EQ(MacStart::Canonical("/applications/velkorand launcher.app/Contents/MacOS/velkorand-launcher", {}),
            Installed);
}

TEST(MacStartTest, ALinkToTheInstalledProgramIsCanonical) {
  // The installed program resolves to where the link chain ends: the path the process runs from.
  EXPECT_EQ(MacStart::Canonical("/opt/real/velkorand-launcher", Resolving(Installed, "/opt/real/velkorand-launcher")),
            Installed);
  // Here the installed program ends at /opt/real/velkorand-launcher, which isn't /opt/other, so
  // the path comes back as it was given.
  EXPECT_EQ(MacStart::Canonical("/opt/other", Resolving(Installed, "/opt/real/velkorand-launcher")), "/opt/other");
}

TEST(MacStartTest, AFailingResolverLeavesThePath) {
  // The resolver's exception must stay inside Canonical: a link that can't be resolved counts as
  // no match.
  EXPECT_EQ(MacStart::Canonical("/opt/x", [](const std::string&) -> std::string { throw std::runtime_error("x"); }),
            "/opt/x");
}

TEST(MacStartTest, OnlyBuildOneRunsFromAnywhere) {
  EXPECT_FALSE(MacStart::Blocks(38, Installed));
  EXPECT_TRUE(MacStart::Blocks(38, "/Users/a/Downloads/Velkorand Launcher.app/Contents/MacOS/velkorand-launcher"));
  EXPECT_FALSE(MacStart::Blocks(1, "/Users/a/Downloads/x"));
}

TEST(MacStartTest, NamesThePlace) {
  EXPECT_EQ(MacStart::PlaceOf(Installed), MacStartPlace::Applications);
  EXPECT_EQ(MacStart::PlaceOf("/Volumes/Velkorand/Velkorand Launcher.app/Contents/MacOS/velkorand-launcher"),
            MacStartPlace::Volumes);
  EXPECT_EQ(MacStart::PlaceOf("/volumes/x"), MacStartPlace::Volumes);
  // This path fits two places, since it also starts with /Volumes. The AppTranslocation part
  // decides.
  EXPECT_EQ(MacStart::PlaceOf("/Volumes/x/AppTranslocation/y/velkorand-launcher"), MacStartPlace::Translocated);
  // The same part is found in lower case and below another root than /Volumes.
  EXPECT_EQ(MacStart::PlaceOf("/private/var/folders/apptranslocation/y"), MacStartPlace::Translocated);
  EXPECT_EQ(MacStart::PlaceOf("/Users/a/Desktop/x"), MacStartPlace::Elsewhere);
}

struct DecideCase {
  const char* Name;
  // The rows use 1 for the Mac cases and 2 for Linux, where the place of the program doesn't
  // matter.
  int Os;
  std::int32_t Build;
  // Empty when the launcher couldn't learn its own path.
  std::optional<std::string> Path;
  bool Forwarded;
  // 0 when the start isn't blocked, 1 when a running launcher was brought forward, 2 when only the
  // instruction to move is shown.
  int Answer;
  std::vector<std::string> Lines;
};

class MoveToApplicationsTest : public ::testing::TestWithParam<DecideCase> {};

TEST_P(MoveToApplicationsTest, Decides) {
  const DecideCase& c = GetParam();
  std::vector<std::string> lines;
  int offers = 0;
  const int answer = MoveToApplications::Decide(
      c.Os, c.Build, c.Path, Resolving(Installed, "/opt/real/velkorand-launcher"),
      [&] {
        ++offers;
        return c.Forwarded;
      },
      [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(answer, c.Answer);
  EXPECT_EQ(lines, c.Lines);
  // A running launcher may be asked to come forward only once the start is blocked, and then once.
  // DiskImage answers 2 after one offer that found none; Installed answers 0 without an offer.
  EXPECT_EQ(offers, c.Answer == 0 ? 0 : 1);
}

const std::string Image = "/Volumes/Velkorand/Velkorand Launcher.app/Contents/MacOS/velkorand-launcher";
const std::string Outside = "[LAUNCHER] started outside /Applications/Velkorand Launcher.app";

// BuildOne passes from the same disk image path that stops build 38 in DiskImage. ThroughALink
// passes because the test's resolver ends the installed path at exactly that program. NoPath isn't
// blocked either, but it logs that the check couldn't be made.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveToApplicationsTest,
    ::testing::Values(
        DecideCase{"Linux", 2, 38, Image, false, 0, {}},
        DecideCase{"BuildOne", 1, 1, Image, false, 0, {}},
        DecideCase{"Installed", 1, 38, Installed, false, 0, {}},
        DecideCase{"InstalledInLowerCase", 1, 38,
                   "/applications/Velkorand Launcher.app/Contents/MacOS/velkorand-launcher", false, 0, {}},
        DecideCase{"ThroughALink", 1, 38, "/opt/real/velkorand-launcher", false, 0, {}},
        DecideCase{"NoPath", 1, 38, std::nullopt, false, 0,
                   {"[LAUNCHER] its own path is unknown, so it can't check it runs from "
                    "/Applications/Velkorand Launcher.app"}},
        DecideCase{"DiskImage", 1, 38, Image, false, 2,
                   {Outside + " (Volumes: " + Image + "): showing only the instruction to move it there"}},
        DecideCase{"DiskImageWhileALauncherRuns", 1, 38, Image, true, 1,
                   {Outside + " (Volumes: " + Image + ") while a launcher runs: brought that one forward"}},
        DecideCase{"Translocated", 1, 38, "/Volumes/x/AppTranslocation/y", false, 2,
                   {Outside + " (Translocated: /Volumes/x/AppTranslocation/y): showing only the instruction to move "
                              "it there"}},
        DecideCase{"Downloads", 1, 38, "/Users/a/Downloads/v", false, 2,
                   {Outside + " (Elsewhere: /Users/a/Downloads/v): showing only the instruction to move it there"}}),
    [](const ::testing::TestParamInfo<DecideCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace velkorand::launcher::core::packaging
