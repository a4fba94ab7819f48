#include "launcher/core/base/OffsetDateTime.h"

namespace velkorand::launcher::core::base {

OffsetDateTime OffsetDateTime::InLocalZone(std::chrono::system_clock::time_point utc) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(utc);
  std::tm fields{};
  // localtime_r, unlike localtime, keeps no shared buffer between threads.
  if (localtime_r(&seconds, &fields) == nullptr) return {utc, std::chrono::seconds(0)};
  return {utc, std::chrono::seconds(fields.tm_gmtoff)};
}

}  // namespace velkorand::launcher::core::base
