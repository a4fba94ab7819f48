#pragma once
// The random id of this installation of the launcher, kept in "install-id" in the settings folder
// and sent with every install report. Read or made on first use and remembered; an id that can't be
// read or written is none, and the next call tries again. Get may be called from any thread; it
// blocks on disk I/O, so never on the UI thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/files/Durable.h"

namespace velkorand::launcher::core::updates {

class InstallIdFile {
 public:
  using LogWriter = std::function<void(std::string_view line)>;
  using RandomSource = std::function<std::vector<std::uint8_t>(std::size_t count)>;

  static constexpr std::string_view FileName = "install-id";

  // No random source: the system's cryptographic one. No writer: Durable::Default().
  InstallIdFile(std::string folder, LogWriter log, RandomSource random = {}, const files::Durable* durable = nullptr);

  // 32 lower-case hexadecimal digits, or none when the file can't be read or written.
  std::optional<std::string> Get();

  std::string Path() const;

 private:
  std::optional<std::string> ReadOrMake();
  void Log(const std::string& line) const;

  std::string folder_;
  LogWriter log_;
  RandomSource random_;
  const files::Durable& durable_;
  std::mutex mutex_;
  std::optional<std::string> id_;
};

}  // namespace velkorand::launcher::core::updates
