#pragma once
// The start-up sweep of the settings folder: a write killed half-way leaves its temporary beside
// the file (as large as the file), and nothing else ever removes it. Only the holder of
// launcher.lock sweeps, once at start, before any store of the run writes: a launcher without
// the lock may be writing the same files, and its temporaries must not vanish under it.
// Blocking disk I/O on the calling thread; stateless.
//
// Start-up, right after the single-instance claim succeeded:
//   if (claim.Lock) files::OwnedTemporaries::Sweep(paths.Settings);
#include <array>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::files {

class OwnedTemporaries {
 public:
  // The files the launcher writes through Durable directly in the settings folder: settings.json,
  // grants.json, the install id, the remembered session's fallback file (Linux without a Secret
  // Service) and the anti-rollback records. The records of running games live in a subfolder
  // that other launchers share, so they are not swept here.
  static constexpr std::array<std::string_view, 5> Names = {"settings.json", "grants.json", "install-id", "session",
                                                            "manifest-sequence.json"};

  // Deletes the leftover temporaries of Names directly in `settingsFolder`; every other file
  // stays. Quiet: a folder that is missing or can't be listed is left as it is.
  static void Sweep(const std::string& settingsFolder);
};

}  // namespace velkorand::launcher::core::files
