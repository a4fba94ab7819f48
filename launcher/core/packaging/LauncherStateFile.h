#pragma once
// state.json in the launcher state folder: read strictly, set aside and started afresh when it is
// unusable, and changed only by a read-modify-write of the whole document under a lock per path,
// each write atomic and durable. Only the holder of launcher.lock writes it (its callers see to
// that). Any thread may call; every call that touches the disk blocks, so not on the UI thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "launcher/core/files/Durable.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/packaging/LauncherStateReading.h"

namespace velkorand::launcher::core::packaging {

class LauncherStateFile {
 public:
  using Log = std::function<void(const std::string& line)>;
  using Environment = files::LauncherPaths::Environment;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  static constexpr const char* FileName = "state.json";
  static constexpr const char* SetAsidePrefix = "state.json.unusable-";
  static constexpr int SetAsideKept = 3;

  LauncherStateFile(std::string directory, const files::Durable& durable = files::Durable::Default(),
                    Clock utcNow = &std::chrono::system_clock::now);

  const std::string& Directory() const { return directory_; }
  const std::string& Path() const { return path_; }

  // The launcher state folder: under Application Support on macOS, the launcher folder elsewhere.
  static std::optional<std::string> DirectoryFor(int os, std::string_view home, std::string_view localAppData,
                                                 const Environment& env);

  // The build this start runs as an installed launcher, or none when it runs from anywhere else.
  static std::optional<std::int32_t> RecordingBuild(int os, std::string_view programPath,
                                                    const std::optional<std::string>& launcherFolder,
                                                    std::int32_t compiledBuild);

  // Never throws for a missing, unreadable or malformed file.
  LauncherStateReading Read() const;
  // Reads under the lock and replaces an unusable file by a fresh one, keeping a copy beside it.
  LauncherStateReading ReadHoldingLock(const Log& log) const;

  bool RecordStart(std::int32_t build, const Log& log) const;
  bool RecordHealthy(std::int32_t build, const Log& log) const;
  bool RecordMinimum(std::int64_t minimum, const Log& log) const;
  bool RecordCantWrite(std::int32_t build, const Log& log) const;
  bool BeginTrial(std::int32_t build, const Log& log) const;
  bool RecordBad(std::int32_t build, const Log& log) const;
  bool ClearBad(std::int32_t build, const Log& log) const;
  bool RecordInstalled(std::int32_t build, bool clearBad, const Log& log) const;

  // The read-modify-write layers. Each answers true when the file now says what was asked or
  // nothing had to change, false when it wasn't written (the reason is logged).
  using Change = std::function<void(nlohmann::ordered_json& document)>;
  using TrialChange = std::function<void(nlohmann::ordered_json& document, nlohmann::ordered_json& trial)>;
  using Decision = std::function<bool(LauncherStateReading& reading)>;
  bool Update(std::int32_t build, const std::string& message, const Log& log, const TrialChange& change) const;
  bool Rewrite(const std::string& message, const Log& log, const Change& change) const;
  bool RewriteIf(const std::string& message, const Log& log, const Decision& decide) const;

  static LauncherStateReading Parse(std::string_view text);
  static std::optional<TrialRecord> ParseTrial(const nlohmann::ordered_json& node);
  static LauncherStateReading Empty();
  static LauncherStateReading Unusable(std::string problem);
  static nlohmann::ordered_json Fresh();
  // The set-aside name for a moment: "state.json.unusable-" + yyyyMMddTHHmmss + 7 fraction digits + "Z".
  static std::string SetAsideName(std::chrono::system_clock::time_point utc);

 private:
  bool RewriteLocked(const std::string& message, const Log& log, const Decision& decide) const;
  void DeleteOldSetAside() const;
  void SweepTemporaries() const;

  std::string directory_;
  std::string path_;
  const files::Durable& durable_;
  Clock utcNow_;
};

}  // namespace velkorand::launcher::core::packaging
