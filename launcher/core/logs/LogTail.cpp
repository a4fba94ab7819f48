/*
 * Produces the redacted end of a log file. Read fixes the byte range from the file's length, loads
 * it with ReadRange, repairs the UTF-8, splits it into lines, drops the partial first one, applies
 * the line budget and redacts what is left line by line. Failures while opening or loading travel
 * as ReadFailure and end as the Problem text.
 */
#include "launcher/core/logs/LogTail.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/logs/LogRedaction.h"
#include "launcher/core/logs/LogText.h"

namespace velkorand::launcher::core::logs {
namespace {

struct ReadFailure {
  std::string message;
};

// Relies on the GNU strerror_r, which returns the message pointer; that may be a static string, so
// buffer itself may stay unfilled.
std::string ErrnoText(int code) {
  char buffer[256];
  return strerror_r(code, buffer, sizeof buffer);
}

std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads bytes [start, start + count) with positioned reads, so the file's own offset and any
// other reader of it stay untouched.
std::string ReadRange(int fd, std::int64_t start, std::int64_t count) {
  // A count of 0 skips the loop and gives an empty string; a negative one would turn into a huge
  // size, so callers must not pass it.
  std::string bytes(static_cast<std::size_t>(count), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(start) + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ReadFailure{ErrnoText(errno)};
    }
    // Without this stop, a file truncated after its length was taken would make the loop spin
    // forever at the end of the file.
    if (n == 0) throw ReadFailure{"the file got shorter while it was read"};
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

// The views point into `text`, which must outlive them. A final newline opens no extra line:
// "a\nb\n" gives "a" and "b", and empty text gives no lines.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace

std::string LogTail::AfterFirstWord(std::string_view line) {
  std::size_t pos = 0;
  bool seenSpace = false;
  while (pos < line.size()) {
    std::size_t length = 1;
    const bool space = LogText::IsWhiteSpace(LogText::At(line, pos, &length));
    if (seenSpace && !space) return std::string(line.substr(pos));
    seenSpace = seenSpace || space;
    pos += length;
  }
  return std::string();
}

LogTailText LogTail::Read(const std::string& path, std::int64_t byteBudget, std::size_t lineBudget) {
  std::string bytes;
  std::int64_t length = 0;
  bool midFile = false;
  try {
    // Non-blocking, so that a pipe put where a log was never holds the reader up.
    base::UniqueFd fd = base::UniqueFd::TryOpen(path, O_RDONLY | O_NONBLOCK);
    if (!fd) throw ReadFailure{ErrnoText(errno)};
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) throw ReadFailure{ErrnoText(errno)};
    // Checking the open descriptor rather than the path ensures that the file tested is the one
    // read.
    if (!S_ISREG(info.st_mode)) throw ReadFailure{"not a regular file"};
    length = static_cast<std::int64_t>(info.st_size);
    // With a length of 1000 and a budget of 300, reading starts at 700; a file no longer than the
    // budget is read from 0.
    const std::int64_t start = length - byteBudget < 1 ? 0 : length - byteBudget;
    midFile = start > 0;
    bytes = ReadRange(fd.Get(), start, length - start);
  } catch (const ReadFailure& failure) {
    return LogTailText{"", false, "Couldn't read " + FileName(path) + ": " + failure.message, 0};
  }

  const std::string text = LogText::Repair(bytes);
  std::vector<std::string_view> lines = SplitLines(text);
  std::string firstLine;
  // The first line probably began before the range, so it is dropped, even if the range happens to
  // start right at a line. When it is the only line, just its possibly cut first word goes, so
  // that a very long line still shows something.
  if (midFile && lines.size() > 1) {
    lines.erase(lines.begin());
  } else if (midFile && lines.size() == 1) {
    firstLine = AfterFirstWord(lines.front());
    lines.front() = firstLine;
  }
  bool cut = midFile;
  // The oldest lines go first: with 5 lines and a budget of 2, the first 3 are erased.
  if (lines.size() > lineBudget) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(lineBudget));
    cut = true;
  }
  std::string shown;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (i > 0) shown += '\n';
    shown += LogRedaction::Redact(line);
  }
  return LogTailText{std::move(shown), cut, "", length};
}

}  // namespace velkorand::launcher::core::logs
