/*
 * Keeps one small text file per started game and decides from it whether that same process still
 * lives. Record writes the lines; Holds and Find list the folder, read them back and settle a
 * record through Runs, which compares process starts because the system reuses process ids. Holds
 * also clears out damaged and dead records, while Find leaves the folder as it is. The files are
 * the only state, so several launchers can work on one folder.
 */
#include "launcher/core/launch/RunningGames.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/ProcessStat.h"
#include "launcher/core/base/RegularFile.h"
#include "launcher/core/files/Dir.h"
#include "launcher/core/files/Durable.h"

namespace velkorand::launcher::core::launch {
namespace {

namespace fs = std::filesystem;

// An empty text is refused, and so is a minus sign, which std::from_chars alone would accept for
// signed numbers.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The error_code overload makes a missing or unreachable folder read as false instead of throwing,
// so callers treat it as holding no records.
bool IsFolder(const std::string& folder) {
  std::error_code error;
  return fs::is_directory(folder, error);
}

// The record files of the folder with their process ids, in the order the folder lists them.
// Subfolders and names that aren't process ids are left alone.
std::vector<std::pair<std::int32_t, std::string>> RecordsIn(const std::string& folder) {
  // Gathered in full before anything is read, so Holds can delete records without changing the
  // folder under a running iterator.
  std::vector<std::pair<std::int32_t, std::string>> records;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::optional<std::int32_t> id = RunningGames::IdOf(entry.path().filename().string());
    if (!id) continue;
    std::error_code error;
    // On an error this is false and the entry stays in the list; reading it then decides.
    if (entry.is_directory(error)) continue;
    records.emplace_back(*id, entry.path().string());
  }
  return records;
}

// The record's lines; none when it can't be read.
std::optional<std::vector<std::string>> ReadRecord(const std::string& path) {
  // None means only that reading failed. A file that is empty or cut short still gives its lines,
  // and callers judge those as damage.
  try {
    return RunningGames::LinesOf(base::RegularFile::Read(path));
  } catch (const base::IoError&) {
    return std::nullopt;
  } catch (const fs::filesystem_error&) {
    return std::nullopt;
  }
}

}  // namespace

void RunningGames::Record(const std::string& folder, std::int32_t processId, std::int64_t startTicks,
                          const std::string& gameFolder, const std::string& versionFolder, const Log& log) {
  try {
    fs::create_directories(folder);
    // Readers go by position: start, game folder, version folder, marker. An unknown marker leaves
    // an empty fourth line, so "5\nA\nB\n\n" reads back as four lines with marker "".
    const std::string text =
        fmt::format("{}\n{}\n{}\n{}\n", startTicks, gameFolder, versionFolder, LinuxStart(processId));
    files::Durable::Default().WriteAtomically(File(folder, processId), text);
  } catch (const base::IoError& error) {
    log(std::string("[LAUNCHER] the running game's record couldn't be written: ") + error.what());
  } catch (const fs::filesystem_error& error) {
    log(std::string("[LAUNCHER] the running game's record couldn't be written: ") + error.what());
  }
}

bool RunningGames::Holds(const std::string& folder, const std::string& gameFolder, const std::string& versionFolder) {
  if (!IsFolder(folder)) return false;
  // The loop goes on after a match, so the clean-up reaches the remaining records too.
  bool held = false;
  for (const auto& [id, path] : RecordsIn(folder)) {
    const std::optional<std::vector<std::string>> lines = ReadRecord(path);
    if (!lines) {
      // A record that can't be read may be one being written: count it as holding.
      held = true;
      continue;
    }
    // Fewer than three lines, or a first line that is no tick count, marks the record as damaged.
    // A missing fourth line is accepted and leaves the decision to the start time.
    const std::optional<std::int64_t> ticks = lines->size() >= 3 ? TicksIn((*lines)[0]) : std::nullopt;
    if (!ticks) {
      TryDelete(path);
      continue;
    }
    const std::string marker = lines->size() >= 4 ? (*lines)[3] : "";
    // Only a definite No deletes. An Unknown record stays and counts as held when its folders
    // match.
    if (Runs(id, *ticks, marker) == Liveness::No) {
      TryDelete(path);
      continue;
    }
    // Folders are compared as text, so callers must spell them as they were recorded.
    if ((*lines)[1] == gameFolder && (*lines)[2] == versionFolder) held = true;
  }
  return held;
}

FoundGame RunningGames::Find(const std::string& folder, const std::string& gameFolder) {
  if (!IsFolder(folder)) return {};
  for (const auto& [id, path] : RecordsIn(folder)) {
    const std::optional<std::vector<std::string>> lines = ReadRecord(path);
    if (!lines || lines->size() < 3 || (*lines)[1] != gameFolder) continue;
    const std::optional<std::int64_t> ticks = TicksIn((*lines)[0]);
    if (!ticks) continue;
    const std::string marker = lines->size() >= 4 ? (*lines)[3] : "";
    // Unlike in Holds, Unknown isn't enough here: a game is reported only when its process is
    // confirmed.
    if (Runs(id, *ticks, marker) == Liveness::Yes) return {true, (*lines)[2], id, *ticks, marker};
  }
  return {};
}

Liveness RunningGames::Runs(std::int32_t processId, std::int64_t startTicks, const std::string& marker) {
  try {
    const std::optional<base::ProcessStat> stat = base::ProcessStat::Of(processId);
    // A process that has exited but is still listed counts as gone.
    if (!stat || stat->Exited()) return Liveness::No;
    if (!marker.empty()) {
      const std::string now = stat->StartMarker();
      // When both markers are known they alone decide; the start time is a fallback for when
      // either is empty.
      if (!now.empty()) return now == marker ? Liveness::Yes : Liveness::No;
    }
    const std::int64_t started = TicksOf(stat->StartUtc());
    const std::int64_t apart = started > startTicks ? started - startTicks : startTicks - started;
    // The tolerance is one second: starts 8,000,000 ticks apart still match, 11,000,000 apart
    // belong to different processes.
    return apart <= StartTolerance ? Liveness::Yes : Liveness::No;
  } catch (const base::IoError&) {
    // A failed read proves nothing about the process, so it must not read as No, on which Holds
    // would delete the record.
    return Liveness::Unknown;
  }
}

void RunningGames::TryDelete(const std::string& path) noexcept {
  // Through the records folder opened without following a link: a folder of records that leads
  // elsewhere is not emptied.
  try {
    const fs::path file(path);
    if (std::optional<files::Dir> folder = files::Dir::TryOpenRootNoFollow(file.parent_path().string())) {
      folder->Remove(file.filename().string());
    }
  } catch (...) {
    // A record that stays is read again, and removed, next time.
  }
}

std::string RunningGames::File(const std::string& folder, std::int32_t processId) {
  return (fs::path(folder) / std::to_string(processId)).string();
}

std::string RunningGames::LinuxStart(std::int32_t processId) {
  try {
    const std::optional<base::ProcessStat> stat = base::ProcessStat::Of(processId);
    return stat ? stat->StartMarker() : "";
  } catch (const base::IoError&) {
    return "";
  }
}

std::int64_t RunningGames::TicksOf(std::chrono::system_clock::time_point time) {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  // One second after the Unix epoch gives 621355968000000000 + 10,000,000 = 621355968010000000.
  // Anything finer than a tick is cut off.
  return UnixEpochTicks + std::chrono::duration_cast<Ticks>(time.time_since_epoch()).count();
}

std::optional<std::int32_t> RunningGames::IdOf(std::string_view fileName) {
  if (!AllDigits(fileName)) return std::nullopt;
  std::int32_t id = 0;
  const auto [end, error] = std::from_chars(fileName.data(), fileName.data() + fileName.size(), id);
  // A number too large for the type is reported as an error, so "2147483648" is no process id
  // while "2147483647" is one.
  if (error != std::errc() || end != fileName.data() + fileName.size()) return std::nullopt;
  return id;
}

std::optional<std::int64_t> RunningGames::TicksIn(std::string_view line) {
  if (!AllDigits(line)) return std::nullopt;
  std::int64_t ticks = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), ticks);
  // No lower bound is needed, since a text of digits can't be negative.
  if (error != std::errc() || end != line.data() + line.size() || ticks > MaxTicks) return std::nullopt;
  return ticks;
}

std::vector<std::string> RunningGames::LinesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    // Steps over the second half of "\r\n", which would otherwise add an empty line after each
    // line.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.push_back(std::move(line));
    // A moved-from string has no specified content, so it is emptied before the next line is
    // gathered.
    line.clear();
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace velkorand::launcher::core::launch
