#pragma once
// Where each content chunk, by its SHA-256, can already be read from disk, so that a build copies
// chunks from installed versions (and from what its partial folder already holds) instead of
// downloading them again. A chunk is trusted only when the bytes read hash to its name, never
// because of where they lie.
//
// An index belongs to one build. Adding runs on that build's thread alone; once filled, TryRead
// and BytesToFetch only read the index and may run on several threads at once.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/updates/Manifest.h"

namespace velkorand::launcher::core::updates {

class ChunkIndex {
 public:
  struct Location {
    std::string Path;  // the file's full path
    std::int64_t Offset = 0;

    bool operator==(const Location&) const = default;
  };

  // What reading chunks back has found during one build, shared by the count of bytes to fetch
  // and the writers, so that a chunk is hashed where it lies once: the place found to hold it, or
  // none when no place did. Any thread.
  class Findings {
   public:
    // Nothing when the chunk hasn't been looked for; else where it was found, if anywhere.
    std::optional<std::optional<Location>> Of(const std::string& sha256) const;
    void Note(const std::string& sha256, const std::optional<Location>& heldAt);

   private:
    mutable std::mutex mutex_;
    std::map<std::string, std::optional<Location>, std::less<>> found_;
  };

  using Progress = std::function<void(std::int64_t done, std::int64_t total)>;
  // Whether a location lies in a file whose whole content was checked a moment ago, by the same
  // run that takes the chunk from it again (and checks it then).
  using Checked = std::function<bool(const Location& location)>;

  // The chunks of the regular entries of a release laid out in `folder`.
  void AddInstalled(const std::string& folder, const std::vector<ManifestEntry>& entries);
  // The bytes a build of these entries must download: chunks that no location holds (with
  // `verify`, also those whose every location fails to read back). A chunk shared by two files
  // counts once, a chunk repeated within one file each time. The read-backs run on up to
  // `threads` threads; progress comes in chunk order on the calling thread all the same. A chunk
  // with a location that `checked` answers for is held without being read back: hashing it here
  // would only repeat the check just made, the build checks it again where it takes it.
  // With `findings`, a chunk already looked for is taken as found, and what the read-backs find
  // is noted there.
  std::int64_t BytesToFetch(const std::vector<ManifestEntry>& entries, bool verify, const Progress& progress,
                            int threads = 1, const Checked& checked = {}, Findings* findings = nullptr) const;
  // The chunk's bytes from the first location that holds them, or none. Never throws for I/O.
  std::optional<std::vector<std::uint8_t>> TryRead(const std::string& sha256, std::int32_t size) const;
  // Whether TryRead would find the chunk, without holding it whole. Never throws for I/O.
  bool Holds(const std::string& sha256, std::int32_t size) const;
  // The first location that holds the chunk, or none. Never throws for I/O.
  std::optional<Location> HeldAt(const std::string& sha256, std::int32_t size) const;

  // The locations of a chunk, in the order they were added.
  const std::vector<Location>* LocationsOf(const std::string& sha256) const;

 private:
  std::map<std::string, std::vector<Location>, std::less<>> locations_;
};

}  // namespace velkorand::launcher::core::updates
