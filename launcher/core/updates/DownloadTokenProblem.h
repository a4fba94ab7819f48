#pragma once
// Why no download token could be had, as the install panel reads it: a kind and a user sentence
// (or none). Values are stable: install reports and the panel's tables key on them. A plain value.
#include <cstdint>
#include <string>

namespace velkorand::launcher::core::updates {

enum class TokenProblem : std::int32_t {
  None = 0,
  SignedOut = 1,
  Unreachable = 2,
  AccountDisabled = 3,
  Banned = 4,
  RateLimited = 5,
  SigningUnavailable = 6,
  NoDownloads = 7,
  NotGranted = 8,
  NoChannel = 9,           // made by the install flow
  ChannelUnavailable = 10,  // made by the install flow
  ChannelReselected = 11,   // made by the install flow
  Refused = 12,
  DownloadsRefused = 13,  // made by the install flow
};

struct DownloadTokenProblem {
  TokenProblem Kind = TokenProblem::None;
  std::string Words;  // a user sentence, or empty

  bool operator==(const DownloadTokenProblem&) const = default;

  static const DownloadTokenProblem None;
};

inline const DownloadTokenProblem DownloadTokenProblem::None{};

}  // namespace velkorand::launcher::core::updates
