#pragma once
// The downloads services' rule: a server is accepted on the private chain (VelkorandTrust) or on
// the operating system's own verdict, so a channel may be served from a public CDN. Pure; safe
// on any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/networking/Certificate.h"
#include "client/core/networking/VelkorandTrust.h"

namespace velkorand::client::core::networking {

// The operating system's verdict on a handshake, as flags.
enum class PolicyErrors : std::int32_t {
  None = 0,
  RemoteCertificateNotAvailable = 1,
  RemoteCertificateNameMismatch = 2,
  RemoteCertificateChainErrors = 4,
};

constexpr PolicyErrors operator|(PolicyErrors a, PolicyErrors b) {
  return static_cast<PolicyErrors>(static_cast<std::int32_t>(a) | static_cast<std::int32_t>(b));
}
constexpr bool HasFlag(PolicyErrors set, PolicyErrors flag) {
  return (static_cast<std::int32_t>(set) & static_cast<std::int32_t>(flag)) != 0;
}

struct DownloadsVerdict {
  bool Accepted = false;
  std::string Message;  // "" when accepted
  bool operator==(const DownloadsVerdict&) const = default;
};

class DownloadsTrust {
 public:
  static DownloadsVerdict Check(const std::optional<Certificate>& root, const std::optional<Certificate>& leaf,
                                const std::vector<Certificate>& sent, std::string_view host,
                                VelkorandTrust::TimePoint now, PolicyErrors system);
  // "RemoteCertificateNameMismatch, RemoteCertificateChainErrors"
  static std::string Names(PolicyErrors errors);
};

}  // namespace velkorand::client::core::networking
