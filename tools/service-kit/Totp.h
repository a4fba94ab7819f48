#pragma once
// Authenticator codes of RFC 6238 as the apps make them: HMAC-SHA-1 over the 30-second step count
// since the Unix epoch, dynamically truncated to 6 decimal digits. Pure functions, safe from any
// thread.
#include <cstdint>
#include <span>
#include <string>

namespace velkorand::tools {

class Totp {
 public:
  static constexpr std::int64_t StepSeconds = 30;
  static constexpr int Digits = 6;

  // The step a moment (Unix seconds) falls in.
  static std::int64_t StepOf(std::int64_t unixSeconds);
  // The code of one step for the secret's bytes.
  static std::string CodeAt(std::span<const std::uint8_t> secret, std::int64_t step);
  // The code shown at that moment.
  static std::string Code(std::span<const std::uint8_t> secret, std::int64_t unixSeconds);
  // Seconds until the code of that moment changes (1 to 30).
  static std::int64_t SecondsLeft(std::int64_t unixSeconds);
};

}  // namespace velkorand::tools
