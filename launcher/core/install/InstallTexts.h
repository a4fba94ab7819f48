#pragma once
// The install panel's number texts: byte sizes, speeds, durations, counts with thousands
// separators, a reason turned into a sentence, and the pip fill and byte text of a progress
// report. Always invariant (no locale), so the panel reads the same everywhere. Pure functions,
// safe on any thread.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "launcher/core/updates/IGameInstall.h"

namespace velkorand::launcher::core::install {

class InstallTexts {
 public:
  static constexpr std::size_t PipCount = 48;

  // "999 B", "1.5 KB", "100 KB", "1000 KB", "2.3 GB": decimal units up to TB.
  static std::string Size(double bytes);
  // "59 s", "1 m 0 s", "1 h 0 m 5 s", from the whole seconds of the span.
  static std::string Duration(std::chrono::nanoseconds span);
  // 1234567 as "1,234,567".
  static std::string Grouped(std::int64_t count);
  // Empty for an empty text; else its first character upper-cased and a period appended.
  static std::string Sentence(std::string_view text);

  // What a report counts: (done, total), or none when there is nothing to download.
  static std::optional<std::pair<std::int64_t, std::int64_t>> CountedPair(const updates::InstallProgress& report);
  // The 48 pip fractions of a report; all 0 without one.
  static std::array<float, PipCount> PipFill(const std::optional<updates::InstallProgress>& report);
  // "202 MB of 349 MB", "… checked" while verifying, or "Nothing to download".
  static std::string ByteText(const updates::InstallProgress& report);
};

}  // namespace velkorand::launcher::core::install
