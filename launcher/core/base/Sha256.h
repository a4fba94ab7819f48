#pragma once
// SHA-256 through OpenSSL, as bytes or as 64 lower-case hex digits: at once over bytes at hand
// (the static functions, safe from any thread), or over bytes that arrive in pieces (an object,
// used by one thread at a time and spent by Finish).
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::base {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  // Each throws std::runtime_error only when OpenSSL can't hash at all (no memory for its state).
  static Digest Of(std::span<const std::uint8_t> bytes);
  static Digest Of(std::string_view bytes);
  static std::string Hex(std::span<const std::uint8_t> bytes);
  static std::string Hex(std::string_view bytes);

  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::span<const std::uint8_t> bytes);
  void Update(std::string_view bytes);
  // The digest of everything given so far; the object takes no more afterwards.
  Digest Finish();
  std::string FinishHex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace velkorand::launcher::core::base
