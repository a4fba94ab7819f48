#pragma once
// Checks whether a folder holds a release's entries (VersionFiles::Holds) on several threads at
// once and hands the results back in entry order, with the hashing progress each check reported,
// so a caller sees exactly what checking one entry after the other would have shown. Run blocks
// the calling thread, on which every result is handed over; its threads end before it returns.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "launcher/core/updates/Manifest.h"

namespace velkorand::launcher::core::updates {

class FolderCheck {
 public:
  struct Result {
    bool Held = false;
    std::vector<std::int64_t> Hashed;  // the bytes hashed so far after each read, when recorded
  };
  using Each = std::function<void(std::size_t index, const Result& result)>;

  // Calls `each` for every entry in order. Once `stop` fires, base::Cancelled is thrown before the
  // next entry is handed over; an entry being hashed is not interrupted. Threads: at least one.
  static void Run(const std::string& folder, const std::vector<ManifestEntry>& entries, int threads,
                  bool recordHashing, std::stop_token stop, const Each& each);

  // Whether the folder holds each entry, in entry order.
  static std::vector<bool> Holds(const std::string& folder, const std::vector<ManifestEntry>& entries, int threads);
};

}  // namespace velkorand::launcher::core::updates
