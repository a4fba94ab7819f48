/*
 * Reads facts about processes from /proc and works out start times from them. Of reads one stat
 * line and hands it to Parse; StartMarker and StartUtc join the start ticks with the boot id or
 * the boot time. A process that is gone gives none, while data that can't be read or understood
 * throws. The boot id is read once and kept, but the boot time is read afresh on each call because
 * it follows the wall clock.
 */
#include "launcher/core/base/ProcessStat.h"

#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/UniqueFd.h"

namespace velkorand::launcher::core::base {
namespace {

// /proc files report a size of 0, so they are read until the end, to at most `limit` bytes.
// None when the file is missing (ENOENT, ESRCH: the process is gone).
std::optional<std::string> ReadProcFile(const std::string& path, std::size_t limit) {
  UniqueFd fd = UniqueFd::TryOpen(path, O_RDONLY);
  if (!fd) {
    const int error = errno;
    if (error == ENOENT || error == ESRCH) return std::nullopt;
    throw IoError::FromErrno("can't read " + path, error);
  }
  std::string text;
  char buffer[4096];
  while (text.size() < limit) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      // The process can end between the open and the read, which then fails with ESRCH.
      if (error == ESRCH) return std::nullopt;
      throw IoError::FromErrno("can't read " + path, error);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

template <typename Number>
std::optional<Number> ParseNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "12" parses, while "12a" stops early and gives none. AllIds
  // relies on this to pass over names such as "self".
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The boot time the kernel gives now ("btime" of /proc/stat), in seconds since 1970.
std::int64_t BootSeconds() {
  const std::optional<std::string> text = ReadProcFile("/proc/stat", 1 << 20);
  if (!text) throw IoError("/proc/stat is missing", ENOENT);
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with("btime ")) {
      // The 6 is the length of "btime ", so "btime 1700000000" gives 1700000000.
      if (const auto seconds = ParseNumber<std::int64_t>(line.substr(6))) return *seconds;
      break;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  throw IoError("/proc/stat has no boot time", EINVAL);
}

}  // namespace

std::optional<ProcessStat> ProcessStat::Parse(std::string_view line) {
  // The search runs from the end because the name may itself hold a ")". In "7 (a) b) S 1 7 ..."
  // the last one is after "b", so the rest starts with " S 1 7".
  const std::size_t close = line.rfind(')');
  if (close == std::string_view::npos || line.find('(') > close) return std::nullopt;
  std::string_view rest = line.substr(close + 1);
  // Fields from the state (field 3) on, separated by single spaces.
  std::vector<std::string_view> fields;
  // Field n of the line lands at index n - 3, so 20 entries reach just as far as field 22, the
  // start ticks, at index 19. Later fields are left unread.
  while (!rest.empty() && fields.size() < 20) {
    if (rest.front() != ' ') return std::nullopt;
    rest.remove_prefix(1);
    const std::size_t end = rest.find_first_of(" \n");
    fields.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // The line end stops the split; a line that is cut short then has fewer than 20 fields and is
    // refused below.
    if (!rest.empty() && rest.front() == '\n') break;
  }
  if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
  const auto parent = ParseNumber<pid_t>(fields[1]);
  const auto group = ParseNumber<pid_t>(fields[2]);
  const auto start = ParseNumber<std::uint64_t>(fields[19]);
  if (!parent || !group || !start) return std::nullopt;
  return ProcessStat{fields[0][0], *parent, *group, *start};
}

std::optional<ProcessStat> ProcessStat::Of(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::string path = fmt::format("/proc/{}/stat", pid);
  const std::optional<std::string> line = ReadProcFile(path, 64 * 1024);
  if (!line) return std::nullopt;
  std::optional<ProcessStat> stat = Parse(*line);
  // Throws instead of answering none, so that a caller doesn't take a garbled line for a process
  // that is gone.
  if (!stat) throw IoError(path + " can't be understood", EINVAL);
  return stat;
}

std::chrono::system_clock::time_point ProcessStat::StartUtc() const {
  static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  if (ticksPerSecond <= 0) throw IoError("the clock tick rate is unknown", EINVAL);
  // The division is done in floating point to keep the part below a second: 250 ticks at 100 per
  // second are 2.5 s.
  const auto sinceBoot = std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::duration<double>(static_cast<double>(StartTicks) / static_cast<double>(ticksPerSecond)));
  return std::chrono::system_clock::time_point(std::chrono::seconds(BootSeconds())) + sinceBoot;
}

// The ticks start again from zero at each boot, so the boot id has to be part of the marker.
std::string ProcessStat::StartMarker() const { return BootId() + "/" + std::to_string(StartTicks); }

std::string ProcessStat::BootId() {
  // The first call reads the id and later calls reuse it. If the read throws, the static stays
  // unset and the next call tries again.
  static const std::string id = [] {
    std::optional<std::string> text = ReadProcFile("/proc/sys/kernel/random/boot_id", 256);
    if (!text) throw IoError("the boot id is missing", ENOENT);
    while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
    if (text->empty()) throw IoError("the boot id is empty", EINVAL);
    return *text;
  }();
  return id;
}

std::vector<pid_t> ProcessStat::AllIds() {
  // The pointer closes the folder on every way out, also when growing the list throws.
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir("/proc"), ::closedir);
  if (!folder) {
    const int error = errno;
    throw IoError::FromErrno("can't list /proc", error);
  }
  std::vector<pid_t> ids;
  while (const dirent* entry = ::readdir(folder.get())) {
    if (const auto pid = ParseNumber<pid_t>(entry->d_name); pid && *pid > 0) ids.push_back(*pid);
  }
  return ids;
}

std::chrono::duration<double, std::milli> ProcessStat::SinceStart() const {
  timespec now{};
  const long ticks = ::sysconf(_SC_CLK_TCK);
  // Answers zero when a clock can't be read, where StartUtc throws for an unknown tick rate.
  if (ticks <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return {};
  // Both times are milliseconds since boot: 250 ticks at 100 per second start at 2500, and a clock
  // at 3.2 s reads 3200, which gives 700.
  const double start = static_cast<double>(StartTicks) * 1000.0 / static_cast<double>(ticks);
  const double current = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  return std::chrono::duration<double, std::milli>(current > start ? current - start : 0.0);
}

}  // namespace velkorand::launcher::core::base
