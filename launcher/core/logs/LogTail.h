#pragma once
// The end of one log file, redacted, as the logs page shows it. At most the byte budget is read
// from the end of the file whatever its size, so a huge log opens at once. Synchronous file reads
// without shared state: call it off the UI thread, from any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::logs {

struct LogTailText {
  std::string Text;        // the lines shown, joined by "\n"
  bool Cut = false;        // lines before the shown ones exist
  std::string Problem;     // empty, or why the file couldn't be read
  std::int64_t Length = 0;  // the file's length when read; 0 on a problem

  bool operator==(const LogTailText&) const = default;
};

class LogTail {
 public:
  // The last lines of `path`: at most `byteBudget` bytes from its end and at most `lineBudget`
  // lines. A read failure becomes a Problem, never an exception.
  static LogTailText Read(const std::string& path, std::int64_t byteBudget, std::size_t lineBudget);

  // What follows the line's first white-space character, without leading white space; empty
  // when the line has none.
  static std::string AfterFirstWord(std::string_view line);
};

}  // namespace velkorand::launcher::core::logs
