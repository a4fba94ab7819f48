#pragma once
// The log files of one folder as the logs page lists them: "*.log" files directly in the folder,
// newest first. Synchronous file-system reads without shared state: call it off the UI thread,
// from any thread.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace velkorand::launcher::core::logs {

struct LogFile {
  std::string Path;                                  // full path of the file
  std::string Name;                                  // file name
  std::chrono::system_clock::time_point ModifiedUtc;  // last write time
  std::int64_t Size = 0;                             // length in bytes

  bool operator==(const LogFile&) const = default;

  // The size as the list shows it, by 1024 with one decimal: "1023 B", "1.0 KB", "1024.0 KB",
  // "1.0 MB"; sizes of gigabytes stay in MB.
  static std::string SizeText(std::int64_t bytes);
};

struct LogSource {
  std::string Title;            // the label the page gives the source
  std::string Folder;           // the folder read
  std::vector<LogFile> Files;   // in display order

  bool operator==(const LogSource&) const = default;
};

class LogCatalog {
 public:
  // The source `title` over `folder`. A missing or unreadable folder gives no files, never an
  // error. Only regular files are listed: a pipe or device named like a log would block a reader.
  static LogSource Read(const std::string& title, const std::string& folder);
};

}  // namespace velkorand::launcher::core::logs
