#pragma once
// The fixed stand-in for a platform's status that a developer switch asks for: every read answers
// at once either up (a busy day's players, history and news) or unreachable with no problem text.
// Safe on any thread.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "launcher/core/base/OffsetDateTime.h"
#include "launcher/core/status/IServerStatus.h"

namespace velkorand::launcher::core::status {

class FakeServerStatus final : public IServerStatus {
 public:
  using Clock = std::function<base::OffsetDateTime()>;

  static constexpr std::string_view kSwitch = "VELKORAND_LAUNCHER_FAKE_STATUS";

  // No clock: the current local date and time.
  explicit FakeServerStatus(bool unreachable, Clock clock = {});

  // The stand-in the switch's value asks for: exactly "up" or "unreachable"; anything else,
  // or no value, asks for the real client (none).
  static std::shared_ptr<FakeServerStatus> ForSwitch(std::optional<std::string_view> value, Clock clock = {});

  // Ignores its token.
  StatusReading ReadAsync(std::stop_token stop) override;

  // The 96 samples of the up answer: one day at 15-minute steps, the newest the current count.
  static PlayerSamples Samples();

 private:
  bool unreachable_;
  Clock clock_;
};

}  // namespace velkorand::launcher::core::status
