/*
 * Turns a finished run into the account service's report. For decides whether the run is reported
 * and hands it to Make, which picks the words through RunWord, ResultWord and ReasonWord and keeps
 * the versions and counts that fit the run and result. Body serializes the value later, with the
 * ids and the age known at sending. Make, ReasonWord and Once compare the result words themselves,
 * so a word changed in ResultWord has to be changed there too.
 */
#include "launcher/core/updates/InstallReport.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "launcher/core/base/JsonWriter.h"
#include "launcher/core/updates/ManifestRules.h"

namespace velkorand::launcher::core::updates {
namespace {

// The platform ids that are sent as they are; Make sends "other" for the rest, "unsupported"
// included.
constexpr std::array<std::string_view, 5> kPlatforms = {"windows-x64", "linux-x64", "linux-arm64", "macos-x64",
                                                        "macos-arm64"};

std::int64_t Clamp(std::int64_t value, std::int64_t most) { return std::clamp<std::int64_t>(value, 0, most); }

bool ValidVersion(const std::optional<std::string>& version) {
  return version && ManifestRules::IsValidVersion(*version);
}

bool OneOf(const std::string& word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

std::string InstallReport::RunWord(RunKind run) {
  switch (run) {
    case RunKind::Install: return "install";
    case RunKind::Update: return "update";
    case RunKind::Repair: return "repair";
    case RunKind::Check: return "check";
  }
  return "install";
}

std::string InstallReport::ResultWord(InstallResult result) {
  switch (result) {
    case InstallResult::UpToDate: return "up_to_date";
    case InstallResult::Installed: return "installed";
    case InstallResult::Offline: return "offline";
    case InstallResult::NeedsCredential: return "needs_credential";
    case InstallResult::Refused: return "refused";
    case InstallResult::LauncherTooOld: return "launcher_too_old";
    case InstallResult::NoBuildForPlatform: return "no_build_for_platform";
    case InstallResult::Failed: return "failed";
    // For drops a check that ends this way, so this word could reach a report only from another
    // kind of run.
    case InstallResult::UpdateAvailable: return "other";
    case InstallResult::NoChannel: return "no_channel";
    case InstallResult::ChannelUnavailable: return "channel_unavailable";
    case InstallResult::ChannelReselected: return "channel_reselected";
    case InstallResult::Verified: return "verified";
    case InstallResult::Repaired: return "repaired";
  }
  return "other";
}

// The result word selects which fact counts: Failure for "failed" and "launcher_too_old", Refusal
// for "refused". A Failure that belongs to the other result, such as LauncherStaged with "failed",
// gives "other", and so do absent facts. Results besides these three have no reason.
std::optional<std::string> InstallReport::ReasonWord(const std::string& result, const std::optional<RunFacts>& facts) {
  if (result == "failed") {
    switch (facts ? facts->Failure : FailureKind::None) {
      case FailureKind::ChunkRefused: return "chunk_refused";
      case FailureKind::ChunkCorrupt: return "chunk_corrupt";
      case FailureKind::FileMismatch: return "file_mismatch";
      case FailureKind::DiskFull: return "disk_full";
      case FailureKind::DiskError: return "disk_error";
      case FailureKind::NothingToRepair: return "nothing_to_repair";
      case FailureKind::NoKeptManifest: return "no_kept_manifest";
      case FailureKind::OtherChannel: return "other_channel";
      default: return "other";
    }
  }
  if (result == "refused") {
    if (!facts || !facts->Refusal) return "other";
    switch (*facts->Refusal) {
      case ManifestRefusal::Malformed: return "bad_manifest";
      case ManifestRefusal::NoTrustedSignature: return "bad_signature";
      case ManifestRefusal::UnknownSchema: return "unknown_schema";
      case ManifestRefusal::WrongChannel: return "wrong_channel";
      case ManifestRefusal::Expired: return "expired";
      case ManifestRefusal::OlderSequence: return "lower_sequence";
      case ManifestRefusal::Invalid: return "bad_manifest";
    }
    return "other";
  }
  if (result == "launcher_too_old") {
    switch (facts ? facts->Failure : FailureKind::None) {
      case FailureKind::LauncherStaged: return "launcher_staged";
      case FailureKind::LauncherDownloadFailed: return "launcher_download_failed";
      case FailureKind::NoLauncherUpdate: return "no_launcher_update";
      default: return "other";
    }
  }
  return std::nullopt;
}

// The reason is part of the key, so "refused/expired" and "refused/bad_signature" can both be sent
// in one session. A result without a reason keeps the slash, as in "offline/".
std::optional<std::string> InstallReport::Once() const {
  if (Run != "check") return std::nullopt;
  if (Result == "up_to_date") return Result;
  return Result + "/" + Reason.value_or("");
}

std::optional<InstallReport> InstallReport::For(const RunEnd& end) {
  // The run kind in the facts wins over end.Run, and the choices below and in Make follow it.
  const RunKind run = end.Facts ? end.Facts->Run : end.Run;
  if (!end.Outcome) {
    // No outcome means the run was stopped. That is reported for an install, update or repair, but
    // not for a check.
    if (run == RunKind::Check) return std::nullopt;
    return Make(run, "stopped", end.Facts, std::nullopt, end.Took);
  }
  const InstallResult result = end.Outcome->Result;
  if (run == RunKind::Check) {
    if (result == InstallResult::UpToDate) {
      if (end.DamageHeld) return std::nullopt;
      return Make(run, "up_to_date", end.Facts, end.Outcome, end.Took);
    }
    switch (result) {
      case InstallResult::Offline:
      case InstallResult::Refused:
      case InstallResult::LauncherTooOld:
      case InstallResult::NoBuildForPlatform:
      case InstallResult::NoChannel:
      case InstallResult::ChannelUnavailable:
        return Make(run, ResultWord(result), end.Facts, end.Outcome, end.Took);
      // A check that found an update, failed, lacked a credential or had its channel reselected is
      // not reported.
      default:
        return std::nullopt;
    }
  }
  // An install or update that had nothing to do is not reported; a repair is, whatever its result.
  if (result == InstallResult::UpToDate && run != RunKind::Repair) return std::nullopt;
  return Make(run, ResultWord(result), end.Facts, end.Outcome, end.Took);
}

InstallReport InstallReport::Make(RunKind run, const std::string& result, const std::optional<RunFacts>& facts,
                                  const std::optional<InstallOutcome>& outcome, std::chrono::nanoseconds took) {
  InstallReport report;
  report.Run = RunWord(run);
  report.Result = result;
  report.Reason = ReasonWord(result, facts);
  if (facts) report.Channel = facts->Channel;

  const std::optional<std::string> version = facts ? facts->Version : std::nullopt;
  bool versionFits = false;
  // A repair may name its version with every result, a check only with two, and an install or
  // update unless the result is one of those listed. The version must also pass ValidVersion, so a
  // malformed one is left out instead of sent.
  if (run == RunKind::Repair) {
    versionFits = true;
  } else if (run == RunKind::Check) {
    versionFits = result == "up_to_date" || result == "launcher_too_old";
  } else {
    versionFits = !OneOf(result, {"refused", "no_channel", "channel_unavailable", "channel_reselected",
                                  "no_build_for_platform"});
  }
  if (versionFits && ValidVersion(version)) report.Version = version;
  const std::optional<std::string> from = facts ? facts->FromVersion : std::nullopt;
  // A first install replaces no version, so it names none here even if the facts hold one.
  if (run != RunKind::Install && result != "up_to_date" && ValidVersion(from)) report.FromVersion = from;

  report.Platform = "other";
  if (facts && facts->Platform &&
      std::find(kPlatforms.begin(), kPlatforms.end(), *facts->Platform) != kPlatforms.end()) {
    report.Platform = *facts->Platform;
  }

  if (result == "installed") {
    // The facts' count comes first; without it, the release's whole chunk count stands in for the
    // verified one.
    if (facts && facts->Verified) {
      report.Verified = facts->Verified;
    } else if (outcome && outcome->Stats) {
      report.Verified = outcome->Stats->Chunks;
    }
  } else if (result == "repaired" || result == "verified") {
    if (facts) report.Verified = facts->Verified;
  }
  if (result == "up_to_date" && facts) report.Checked = facts->Checked;
  if (run == RunKind::Repair) {
    if (facts && facts->Damaged) {
      report.Damaged = facts->Damaged;
    } else if (outcome && outcome->Damaged) {
      // Capped before the cast, because a size above 2147483647 doesn't fit the 32-bit field.
      report.Damaged = static_cast<std::int32_t>(std::min<std::size_t>(outcome->Damaged->size(), INT32_MAX));
    } else {
      // A repair's report carries a damage count in every case, so a repair stopped before it had
      // facts sends 0.
      report.Damaged = 0;
    }
  }

  // A check reports no traffic even when its facts hold counts. Without facts, only "installed"
  // can fall back on the outcome's stats; a stopped run without facts keeps the zeros the fields
  // start with.
  if (run == RunKind::Check) {
    report.Downloaded = 0;
    report.Bytes = 0;
  } else if (result == "installed" && !facts) {
    if (outcome && outcome->Stats) {
      report.Downloaded = outcome->Stats->Downloaded;
      report.Bytes = outcome->Stats->Bytes;
    }
  } else if (facts) {
    report.Downloaded = facts->Downloaded;
    report.Bytes = facts->Bytes;
  }
  // Whole seconds, rounded towards zero: 59.9 s gives 59, and a negative time gives 0.
  report.Seconds = std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(took).count(), 0);
  return report;
}

std::vector<std::uint8_t> InstallReport::Body(const std::string& installId, const std::string& reportId,
                                              std::int64_t ageSeconds) const {
  // The ordered type keeps insertion order, so the statements below fix the order of the members;
  // plain nlohmann::json would sort them by key.
  nlohmann::ordered_json body;
  body["install"] = installId;
  body["report"] = reportId;
  body["run"] = Run;
  body["result"] = Result;
  if (Reason) body["reason"] = *Reason;
  if (Channel) body["channel"] = *Channel;
  if (Version) body["version"] = *Version;
  if (FromVersion) body["from_version"] = *FromVersion;
  body["platform"] = Platform;
  // Numbers are clamped only here, while the report's fields keep their raw values: a count of
  // 20000000 is sent as 16777215 and a negative one as 0.
  if (Verified) body["verified"] = Clamp(*Verified, MaxCount);
  if (Checked) body["checked"] = Clamp(*Checked, MaxCount);
  if (Damaged) body["damaged"] = Clamp(*Damaged, MaxCount);
  body["downloaded"] = Clamp(Downloaded, MaxCount);
  body["bytes"] = Clamp(Bytes, MaxBytes);
  body["seconds"] = Clamp(Seconds, MaxCount);
  body["age"] = Clamp(ageSeconds, MaxCount);
  const std::string text = base::JsonWriter::Write(body, {.Indented = false, .Escaping = base::JsonEscaping::Ascii});
  return {text.begin(), text.end()};
}

}  // namespace velkorand::launcher::core::updates
