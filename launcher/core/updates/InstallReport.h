#pragma once
// One install report for the account service: which run, what came of it and why, the channel,
// versions and platform, the chunks checked, verified and downloaded, and how long it took; and
// the choice of which finished runs are reported at all. The words are the service's vocabulary
// and never change. A plain value; every function is pure and safe from any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/updates/RunEnd.h"

namespace velkorand::launcher::core::updates {

struct InstallReport {
  static constexpr std::int64_t MaxCount = 16777215;           // 2^24 - 1
  static constexpr std::int64_t MaxBytes = 9007199254740991;   // 2^53 - 1

  std::string Run;
  std::string Result;
  std::optional<std::string> Reason;
  std::optional<std::string> Channel;
  std::optional<std::string> Version;
  std::optional<std::string> FromVersion;
  std::string Platform;
  std::optional<std::int64_t> Verified;
  std::optional<std::int64_t> Checked;
  std::optional<std::int32_t> Damaged;
  std::int64_t Downloaded = 0;
  std::int64_t Bytes = 0;
  std::int64_t Seconds = 0;

  bool operator==(const InstallReport&) const = default;

  // The key under which a check's report is sent at most once per player and session; none for
  // every other run.
  std::optional<std::string> Once() const;

  // The report of a finished run, or none when the run is not reported.
  static std::optional<InstallReport> For(const RunEnd& end);

  // The compact JSON body, members in the service's order, numbers clamped to what it takes.
  std::vector<std::uint8_t> Body(const std::string& installId, const std::string& reportId,
                                 std::int64_t ageSeconds) const;

  static std::string RunWord(RunKind run);
  static std::string ResultWord(InstallResult result);
  // The reason word for a result word and the run's facts, or none.
  static std::optional<std::string> ReasonWord(const std::string& result, const std::optional<RunFacts>& facts);

 private:
  static InstallReport Make(RunKind run, const std::string& result, const std::optional<RunFacts>& facts,
                            const std::optional<InstallOutcome>& outcome, std::chrono::nanoseconds took);
};

}  // namespace velkorand::launcher::core::updates
