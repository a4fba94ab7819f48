/*
 * Checks how a finished launcher run is turned into an install report and then into JSON.
 * InstallReport::For takes a RunEnd and either returns nothing, when the run isn't worth
 * reporting, or picks the words, versions and counts. Body then writes them out, and Once gives a
 * key for checks. The helpers build a fully filled run, so a test changes just the field it is
 * about. The expected words are spelled out as literals because they appear in the JSON, where a
 * changed word changes the format.
 */
#include "launcher/core/updates/InstallReport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace velkorand::launcher::core::updates {
namespace {

using namespace std::chrono_literals;

// The counts all differ, so a number that lands in the wrong member shows up. FromVersion and
// Checked are filled even for runs whose report leaves them out, which lets the tests see that
// they are dropped.
RunFacts Facts(RunKind run, FailureKind failure = FailureKind::None) {
  RunFacts facts;
  facts.Run = run;
  facts.Platform = "linux-x64";
  facts.Channel = "live";
  facts.Version = "0.43.0";
  facts.FromVersion = "0.42.1";
  facts.Downloaded = 12;
  facts.Bytes = 4096;
  facts.Verified = 40;
  facts.Checked = 38;
  facts.Failure = failure;
  return facts;
}

InstallOutcome Outcome(InstallResult result) {
  InstallOutcome outcome;
  outcome.Result = result;
  return outcome;
}

// Leaving out facts doesn't mean a run without facts: End then fills in Facts(run). A test that
// needs none must build its own RunEnd. Leaving out result does leave Outcome empty, which stands
// for a stopped run.
RunEnd End(RunKind run, std::optional<InstallResult> result, std::optional<RunFacts> facts = std::nullopt,
           bool damageHeld = false) {
  RunEnd end;
  end.Run = run;
  if (result) end.Outcome = Outcome(*result);
  end.Facts = facts ? facts : std::optional<RunFacts>(Facts(run));
  // Half a second over three, so that the reported 3 shows whole seconds cut off and not rounded
  // up.
  end.Took = 3500ms;
  end.DamageHeld = damageHeld;
  return end;
}

// The two IDs are fixed and the age has a default, so the text depends on nothing but the report
// and can be compared whole.
std::string BodyText(const InstallReport& report, std::int64_t age = 7) {
  const std::vector<std::uint8_t> body = report.Body(std::string(32, 'a'), "0123456789abcdef", age);
  return {body.begin(), body.end()};
}

// ---- which runs are reported ----

struct ChoiceCase {
  std::string Name;
  RunKind Run;
  std::optional<InstallResult> Result;  // none: the run was stopped
  bool DamageHeld;
  std::optional<std::string> Word;      // none: not reported
};

class ReportChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ReportChoiceTest, ChoosesWhetherAndHowARunIsReported) {
  const ChoiceCase& c = GetParam();
  const std::optional<InstallReport> report = InstallReport::For(End(c.Run, c.Result, std::nullopt, c.DamageHeld));
  if (!c.Word) {
    EXPECT_EQ(report, std::nullopt);
    return;
  }
  ASSERT_TRUE(report);
  EXPECT_EQ(report->Result, *c.Word);
}

// The same result can be treated differently by run kind. UpToDate is reported for a check or a
// repair but not for an update, and not for a check while damage is held. UpdateAvailable and
// NeedsCredential are silent on a check, yet an update reports them as other and needs_credential.
// A stopped check is silent, while a stopped update or install says stopped. The cast of 99 stands
// for a result without a word of its own, which must fall back to other.
INSTANTIATE_TEST_SUITE_P(
    ByRun, ReportChoiceTest,
    ::testing::Values(
        ChoiceCase{"CheckUpToDate", RunKind::Check, InstallResult::UpToDate, false, "up_to_date"},
        ChoiceCase{"CheckUpToDateWhileDamageIsHeld", RunKind::Check, InstallResult::UpToDate, true, std::nullopt},
        ChoiceCase{"CheckOffline", RunKind::Check, InstallResult::Offline, false, "offline"},
        ChoiceCase{"CheckRefused", RunKind::Check, InstallResult::Refused, false, "refused"},
        ChoiceCase{"CheckTooOld", RunKind::Check, InstallResult::LauncherTooOld, false, "launcher_too_old"},
        ChoiceCase{"CheckNoBuild", RunKind::Check, InstallResult::NoBuildForPlatform, false, "no_build_for_platform"},
        ChoiceCase{"CheckNoChannel", RunKind::Check, InstallResult::NoChannel, false, "no_channel"},
        ChoiceCase{"CheckUnavailable", RunKind::Check, InstallResult::ChannelUnavailable, false,
                   "channel_unavailable"},
        ChoiceCase{"CheckUpdateAvailable", RunKind::Check, InstallResult::UpdateAvailable, false, std::nullopt},
        ChoiceCase{"CheckNeedsCredential", RunKind::Check, InstallResult::NeedsCredential, false, std::nullopt},
        ChoiceCase{"CheckStopped", RunKind::Check, std::nullopt, false, std::nullopt},
        ChoiceCase{"UpdateUpToDate", RunKind::Update, InstallResult::UpToDate, false, std::nullopt},
        ChoiceCase{"RepairUpToDate", RunKind::Repair, InstallResult::UpToDate, false, "up_to_date"},
        ChoiceCase{"UpdateStopped", RunKind::Update, std::nullopt, false, "stopped"},
        ChoiceCase{"InstallStopped", RunKind::Install, std::nullopt, false, "stopped"},
        ChoiceCase{"UpdateAvailableOnUpdate", RunKind::Update, InstallResult::UpdateAvailable, false, "other"},
        ChoiceCase{"Installed", RunKind::Install, InstallResult::Installed, false, "installed"},
        ChoiceCase{"NeedsCredential", RunKind::Update, InstallResult::NeedsCredential, false, "needs_credential"},
        ChoiceCase{"Reselected", RunKind::Update, InstallResult::ChannelReselected, false, "channel_reselected"},
        ChoiceCase{"Verified", RunKind::Repair, InstallResult::Verified, false, "verified"},
        ChoiceCase{"Repaired", RunKind::Repair, InstallResult::Repaired, false, "repaired"},
        ChoiceCase{"UnknownResult", RunKind::Update, static_cast<InstallResult>(99), false, "other"}),
    [](const auto& info) { return info.param.Name; });

// The run was handed over as an update but its facts say install, and the report follows the
// facts.
TEST(InstallReportTest, TheFactsNameTheRunKindOverTheHandOver) {
  const std::optional<InstallReport> report =
      InstallReport::For(End(RunKind::Update, InstallResult::Installed, Facts(RunKind::Install)));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->Run, "install");
}

// ---- reason words ----

struct ReasonCase {
  std::string Name;
  InstallResult Result;
  FailureKind Failure;
  std::optional<ManifestRefusal> Refusal;
  std::optional<std::string> Reason;
};

class ReasonWordTest : public ::testing::TestWithParam<ReasonCase> {};

// All rows run as an update, so a new row needs a result that updates report. With UpToDate, for
// example, For returns nothing and the ASSERT fails before the reason is compared.
TEST_P(ReasonWordTest, NamesWhyARunEndedAsItDid) {
  const ReasonCase& c = GetParam();
  RunFacts facts = Facts(RunKind::Update, c.Failure);
  facts.Refusal = c.Refusal;
  const std::optional<InstallReport> report = InstallReport::For(End(RunKind::Update, c.Result, facts));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->Reason, c.Reason);
}

// The result decides where the reason comes from: Failed looks at Failure, Refused at Refusal, and
// LauncherTooOld at the launcher's own failure kinds. A kind that belongs to another result gives
// other, as with LauncherStaged under Failed or DiskFull under LauncherTooOld. Offline has no
// reason at all, even with DiskFull set. Malformed and Invalid share the word bad_manifest.
INSTANTIATE_TEST_SUITE_P(
    ByFailure, ReasonWordTest,
    ::testing::Values(
        ReasonCase{"ChunkRefused", InstallResult::Failed, FailureKind::ChunkRefused, std::nullopt, "chunk_refused"},
        ReasonCase{"ChunkCorrupt", InstallResult::Failed, FailureKind::ChunkCorrupt, std::nullopt, "chunk_corrupt"},
        ReasonCase{"FileMismatch", InstallResult::Failed, FailureKind::FileMismatch, std::nullopt, "file_mismatch"},
        ReasonCase{"DiskFull", InstallResult::Failed, FailureKind::DiskFull, std::nullopt, "disk_full"},
        ReasonCase{"DiskError", InstallResult::Failed, FailureKind::DiskError, std::nullopt, "disk_error"},
        ReasonCase{"NothingToRepair", InstallResult::Failed, FailureKind::NothingToRepair, std::nullopt,
                   "nothing_to_repair"},
        ReasonCase{"NoKeptManifest", InstallResult::Failed, FailureKind::NoKeptManifest, std::nullopt,
                   "no_kept_manifest"},
        ReasonCase{"OtherChannel", InstallResult::Failed, FailureKind::OtherChannel, std::nullopt, "other_channel"},
        ReasonCase{"FailedWithoutKind", InstallResult::Failed, FailureKind::None, std::nullopt, "other"},
        ReasonCase{"FailedLauncherKind", InstallResult::Failed, FailureKind::LauncherStaged, std::nullopt, "other"},
        ReasonCase{"Malformed", InstallResult::Refused, FailureKind::None, ManifestRefusal::Malformed, "bad_manifest"},
        ReasonCase{"Signature", InstallResult::Refused, FailureKind::None, ManifestRefusal::NoTrustedSignature,
                   "bad_signature"},
        ReasonCase{"Schema", InstallResult::Refused, FailureKind::None, ManifestRefusal::UnknownSchema,
                   "unknown_schema"},
        ReasonCase{"Channel", InstallResult::Refused, FailureKind::None, ManifestRefusal::WrongChannel,
                   "wrong_channel"},
        ReasonCase{"Expired", InstallResult::Refused, FailureKind::None, ManifestRefusal::Expired, "expired"},
        ReasonCase{"Sequence", InstallResult::Refused, FailureKind::None, ManifestRefusal::OlderSequence,
                   "lower_sequence"},
        ReasonCase{"Invalid", InstallResult::Refused, FailureKind::None, ManifestRefusal::Invalid, "bad_manifest"},
        ReasonCase{"RefusedWithoutKind", InstallResult::Refused, FailureKind::None, std::nullopt, "other"},
        ReasonCase{"Staged", InstallResult::LauncherTooOld, FailureKind::LauncherStaged, std::nullopt,
                   "launcher_staged"},
        ReasonCase{"DownloadFailed", InstallResult::LauncherTooOld, FailureKind::LauncherDownloadFailed, std::nullopt,
                   "launcher_download_failed"},
        ReasonCase{"NoUpdate", InstallResult::LauncherTooOld, FailureKind::NoLauncherUpdate, std::nullopt,
                   "no_launcher_update"},
        ReasonCase{"TooOldOther", InstallResult::LauncherTooOld, FailureKind::DiskFull, std::nullopt, "other"},
        ReasonCase{"Offline", InstallResult::Offline, FailureKind::DiskFull, std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.Name; });

TEST(InstallReportTest, AFailureWithoutFactsHasTheReasonOther) {
  // Built by hand because End would fill in facts. Without them the report is still made: the
  // reason and platform fall back to other and the channel stays empty.
  RunEnd end;
  end.Run = RunKind::Update;
  end.Outcome = Outcome(InstallResult::Failed);
  const std::optional<InstallReport> report = InstallReport::For(end);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->Reason, "other");
  EXPECT_EQ(report->Platform, "other");
  EXPECT_EQ(report->Channel, std::nullopt);
}

// ---- members ----

TEST(InstallReportTest, VersionsAreSentOnlyWhereTheRunMadeThemMeaningful) {
  // The result of For is dereferenced unchecked, so each pair passed in must be one that gets
  // reported. An update with UpToDate would dereference an empty optional.
  const auto versions = [](RunKind run, InstallResult result) {
    const InstallReport report = *InstallReport::For(End(run, result));
    return std::pair(report.Version, report.FromVersion);
  };
  using V = std::pair<std::optional<std::string>, std::optional<std::string>>;
  // The facts hold both versions each time, so a missing one was left out by For. An install has
  // no version to come from, and neither has an up-to-date run. An update that was refused or
  // found no channel or build has no target version, while a refused repair still names both.
  EXPECT_EQ(versions(RunKind::Update, InstallResult::Installed), V("0.43.0", "0.42.1"));
  EXPECT_EQ(versions(RunKind::Install, InstallResult::Installed), V("0.43.0", std::nullopt));
  EXPECT_EQ(versions(RunKind::Update, InstallResult::Refused), V(std::nullopt, "0.42.1"));
  EXPECT_EQ(versions(RunKind::Update, InstallResult::NoChannel), V(std::nullopt, "0.42.1"));
  EXPECT_EQ(versions(RunKind::Update, InstallResult::NoBuildForPlatform), V(std::nullopt, "0.42.1"));
  EXPECT_EQ(versions(RunKind::Check, InstallResult::UpToDate), V("0.43.0", std::nullopt));
  EXPECT_EQ(versions(RunKind::Check, InstallResult::LauncherTooOld), V("0.43.0", "0.42.1"));
  EXPECT_EQ(versions(RunKind::Check, InstallResult::Offline), V(std::nullopt, "0.42.1"));
  EXPECT_EQ(versions(RunKind::Repair, InstallResult::Refused), V("0.43.0", "0.42.1"));
  EXPECT_EQ(versions(RunKind::Repair, InstallResult::UpToDate), V("0.43.0", std::nullopt));

  RunFacts invalid = Facts(RunKind::Update);
  // Neither string is a valid version name, so both are dropped, but the report itself is still
  // made.
  invalid.Version = "not a version";
  invalid.FromVersion = "../0.42.1";
  const InstallReport report = *InstallReport::For(End(RunKind::Update, InstallResult::Installed, invalid));
  EXPECT_EQ(report.Version, std::nullopt);
  EXPECT_EQ(report.FromVersion, std::nullopt);
}

TEST(InstallReportTest, CountsComeFromTheFactsOrTheOutcome) {
  InstallReport report = *InstallReport::For(End(RunKind::Update, InstallResult::Installed));
  EXPECT_EQ(report.Verified, 40);
  // The facts say 38, but an update's report carries Verified and not Checked. For the up-to-date
  // check further down it is the other way round.
  EXPECT_EQ(report.Checked, std::nullopt);
  EXPECT_EQ(report.Damaged, std::nullopt);
  EXPECT_EQ(report.Downloaded, 12);
  EXPECT_EQ(report.Bytes, 4096);
  EXPECT_EQ(report.Seconds, 3);

  // Without facts an installed run takes its counts from the outcome's stats.
  RunEnd bare;
  bare.Run = RunKind::Update;
  bare.Outcome = Outcome(InstallResult::Installed);
  // The three numbers are the verified, downloaded and byte counts, in that order, as the
  // expectations below show.
  bare.Outcome->Stats = InstallStats{50, 5, 500};
  // A negative duration must come out as 0 seconds, not as a negative number.
  bare.Took = -2s;
  report = *InstallReport::For(bare);
  EXPECT_EQ(report.Verified, 50);
  EXPECT_EQ(report.Downloaded, 5);
  EXPECT_EQ(report.Bytes, 500);
  EXPECT_EQ(report.Seconds, 0);

  report = *InstallReport::For(End(RunKind::Check, InstallResult::UpToDate));
  EXPECT_EQ(report.Checked, 38);
  EXPECT_EQ(report.Verified, std::nullopt);
  // The facts hold 12 downloads and 4096 bytes, yet a check reports zero for both.
  EXPECT_EQ(report.Downloaded, 0) << "a check downloads nothing";
  EXPECT_EQ(report.Bytes, 0);

  RunFacts repair = Facts(RunKind::Repair);
  repair.Damaged = 2;
  report = *InstallReport::For(End(RunKind::Repair, InstallResult::Repaired, repair));
  EXPECT_EQ(report.Damaged, 2);
  EXPECT_EQ(report.Verified, 40);

  RunEnd damaged = End(RunKind::Repair, InstallResult::Failed);
  // With no count in the facts, the length of the outcome's list is used, so three names give 3.
  // Once the list is gone as well, a failed repair reports 0 and not an empty value.
  damaged.Facts->Damaged.reset();
  damaged.Outcome->Damaged = std::vector<std::string>{"a", "b", "c"};
  EXPECT_EQ(InstallReport::For(damaged)->Damaged, 3);
  damaged.Outcome->Damaged.reset();
  EXPECT_EQ(InstallReport::For(damaged)->Damaged, 0);
}

TEST(InstallReportTest, APlatformOutsideTheFiveIsOther) {
  RunFacts facts = Facts(RunKind::Update);
  // An unlisted name is replaced by other and not passed through, so the report's platform stays
  // within a fixed set of words.
  facts.Platform = "unsupported";
  EXPECT_EQ(InstallReport::For(End(RunKind::Update, InstallResult::Installed, facts))->Platform, "other");
  facts.Platform = "macos-arm64";
  EXPECT_EQ(InstallReport::For(End(RunKind::Update, InstallResult::Installed, facts))->Platform, "macos-arm64");
}

TEST(InstallReportTest, OnlyChecksHaveOnceKeys) {
  // The key is the result alone for up_to_date; otherwise it is the result, a slash and the
  // reason. Offline has no reason, so its key ends in the slash. An update has no key.
  EXPECT_EQ(InstallReport::For(End(RunKind::Check, InstallResult::UpToDate))->Once(), "up_to_date");
  EXPECT_EQ(InstallReport::For(End(RunKind::Check, InstallResult::Offline))->Once(), "offline/");
  RunFacts facts = Facts(RunKind::Check);
  facts.Refusal = ManifestRefusal::NoTrustedSignature;
  EXPECT_EQ(InstallReport::For(End(RunKind::Check, InstallResult::Refused, facts))->Once(), "refused/bad_signature");
  EXPECT_EQ(InstallReport::For(End(RunKind::Update, InstallResult::Installed))->Once(), std::nullopt);
}

// ---- the body ----

TEST(InstallReportTest, TheBodyWritesItsMembersInOrder) {
  // The facts also hold a Checked count of 38, but a repaired run's body has no checked member.
  // Nor is there a reason, as the result needs none.
  RunFacts facts = Facts(RunKind::Repair);
  facts.Damaged = 1;
  InstallReport report = *InstallReport::For(End(RunKind::Repair, InstallResult::Repaired, facts));
  // The whole string is compared, so the order of the members is pinned along with their values.
  EXPECT_EQ(BodyText(report),
            R"({"install":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","report":"0123456789abcdef","run":"repair",)"
            R"("result":"repaired","channel":"live","version":"0.43.0","from_version":"0.42.1",)"
            R"("platform":"linux-x64","verified":40,"damaged":1,"downloaded":12,"bytes":4096,"seconds":3,"age":7})");

  // These facts hold little more than the run kind. Members without a value are left out
  // altogether instead of being written as null, while the platform, both download counts, seconds
  // and age are still there.
  RunFacts bare;
  bare.Run = RunKind::Check;
  report = *InstallReport::For(End(RunKind::Check, InstallResult::Offline, bare));
  EXPECT_EQ(BodyText(report, 0),
            R"({"install":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","report":"0123456789abcdef","run":"check",)"
            R"("result":"offline","platform":"other","downloaded":0,"bytes":0,"seconds":3,"age":0})");

  // The fragment spans three members, which pins reason between result and channel without
  // repeating the rest of the body.
  report = *InstallReport::For(End(RunKind::Update, InstallResult::Failed, Facts(RunKind::Update, FailureKind::DiskFull)));
  EXPECT_NE(BodyText(report).find(R"("result":"failed","reason":"disk_full","channel":"live")"), std::string::npos);
}

TEST(InstallReportTest, NumbersBeyondWhatTheServiceTakesAreClamped) {
  // Filled in by hand, because the limits apply when Body writes the numbers and these values are
  // easiest to set directly.
  InstallReport report;
  report.Run = "repair";
  report.Result = "repaired";
  report.Platform = "linux-x64";
  // One above the limit of 16777215, which is 2^24 - 1, so this row catches a bound that is off by
  // one.
  report.Verified = 16777216;
  report.Checked = -5;
  report.Damaged = 2147483647;
  report.Downloaded = 1LL << 40;
  // 2^60 is cut to 9007199254740991, which is 2^53 - 1, the largest integer up to which a double
  // holds each whole number exactly.
  report.Bytes = 1LL << 60;
  RunEnd end = End(RunKind::Update, std::nullopt);
  // 4800 hours are 17280000 seconds, just above 16777215, so the duration needs clamping too. The
  // run has no outcome, but a stopped update is still reported, so For has a value to dereference.
  end.Took = std::chrono::hours(24 * 200);
  report.Seconds = InstallReport::For(end)->Seconds;
  // Negative numbers go to zero: the checked count of -5 and the age of -3 both come out as 0.
  EXPECT_EQ(BodyText(report, -3),
            R"({"install":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","report":"0123456789abcdef","run":"repair",)"
            R"("result":"repaired","platform":"linux-x64","verified":16777215,"checked":0,"damaged":16777215,)"
            R"("downloaded":16777215,"bytes":9007199254740991,"seconds":16777215,"age":0})");
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
