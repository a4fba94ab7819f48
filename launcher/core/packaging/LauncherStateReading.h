#pragma once
// One reading of state.json, the launcher's memory of itself across starts, and the record of the
// running build's trial inside it. Plain values; a reading's Json is changed only by the writer
// that holds the state file's lock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/core/base/StrictJson.h"

namespace velkorand::launcher::core::packaging {

struct TrialRecord {
  std::int32_t Build = 0;
  std::int32_t UnhealthyStarts = 0;
  std::int32_t Failures = 0;
  bool Healthy = false;
  bool Swapped = false;

  bool operator==(const TrialRecord&) const = default;
};

struct LauncherStateReading {
  // The parsed document, or none when the file is unusable or unreadable. Writers change it.
  std::optional<nlohmann::ordered_json> Json;
  std::optional<std::string> Problem;
  std::optional<std::int32_t> MinLauncherBuild;
  std::vector<std::int32_t> BadBuilds;
  std::optional<TrialRecord> Trial;
  std::optional<std::int32_t> CantWriteBuild;
  std::optional<std::int32_t> InstalledBuild;
  // The file exists but couldn't be read at all; it is left alone.
  bool CantRead = false;
  // The exact texts of numbers in Json, so that a rewrite leaves members it doesn't own as they stood.
  base::JsonNumberTexts NumberTexts;

  bool Writable() const noexcept { return Json.has_value(); }

  bool operator==(const LauncherStateReading&) const = default;
};

}  // namespace velkorand::launcher::core::packaging
