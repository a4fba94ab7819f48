#pragma once
// A downloaded blob that is not its chunk: too large, not gzip, the wrong length once inflated, or
// (corrupt) the wrong SHA-256. Immutable, so it may be thrown across threads.
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace velkorand::launcher::core::updates {

class ChunkRefusedException : public std::runtime_error {
 public:
  ChunkRefusedException(const std::string& message, bool corrupt) : std::runtime_error(message), corrupt_(corrupt) {}

  // Whether the bytes arrived whole but hash to something else.
  bool Corrupt() const noexcept { return corrupt_; }
  static constexpr const char* TypeName() noexcept { return "ChunkRefusedException"; }

 private:
  bool corrupt_;
};

}  // namespace velkorand::launcher::core::updates
