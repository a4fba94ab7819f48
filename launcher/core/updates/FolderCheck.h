#pragma once
// Checks whether a folder holds a release's entries (VersionFiles::Holds) on several threads at
// once and hands the results back in entry order. The hashing progress of the entry whose turn it
// is reaches the caller while that entry is hashed; an entry hashed ahead has its progress kept
// and handed over when its turn comes, so a caller sees exactly what checking one entry after the
// other would have shown, without standing still over a large file. Run blocks the calling
// thread, on which every result and every progress value is handed over; its threads end before
// it returns.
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
  };
  using Each = std::function<void(std::size_t index, const Result& result)>;
  // The bytes of entry `index` hashed so far, after each read of it.
  using Hashing = std::function<void(std::size_t index, std::int64_t hashedSoFar)>;

  // Calls `hashing` (when given) and `each` for every entry in order. Once `stop` fires,
  // base::Cancelled is thrown before the next entry is handed over; an entry being hashed is not
  // interrupted. Threads: at least one.
  static void Run(const std::string& folder, const std::vector<ManifestEntry>& entries, int threads,
                  const Hashing& hashing, std::stop_token stop, const Each& each);

  // Whether the folder holds each entry, in entry order.
  static std::vector<bool> Holds(const std::string& folder, const std::vector<ManifestEntry>& entries, int threads);
};

}  // namespace velkorand::launcher::core::updates
