#pragma once
// The private-chain check of a server certificate: it must chain to the built-in root alone,
// through one intermediate name-constrained to DNS names, with a leaf for server authentication
// issued for the dialled host. Pure functions of their arguments; safe on any thread, several
// handshakes at once.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/networking/Certificate.h"

namespace velkorand::client::core::networking {

// The verdict of a check. The values and member names reach logs.
enum class TrustRefusal : std::int32_t {
  None = 0,
  NoRoot = 1,
  IpAddress = 2,
  Untrusted = 3,
  Expired = 4,
  NoConstrainedIntermediate = 5,
  NameConstraints = 6,
  NotForServerAuth = 7,
  WrongName = 8,
  Invalid = 9,
};

// The member name: "WrongName".
std::string_view TrustRefusalName(TrustRefusal refusal);

// Chain status flags by their customary meanings and values; OpenSSL's chain errors map onto them.
namespace ChainStatus {
constexpr std::uint32_t NotTimeValid = 0x1;
constexpr std::uint32_t NotTimeNested = 0x2;
constexpr std::uint32_t Revoked = 0x4;
constexpr std::uint32_t NotSignatureValid = 0x8;
constexpr std::uint32_t NotValidForUsage = 0x10;
constexpr std::uint32_t UntrustedRoot = 0x20;
constexpr std::uint32_t RevocationStatusUnknown = 0x40;
constexpr std::uint32_t Cyclic = 0x80;
constexpr std::uint32_t InvalidExtension = 0x100;
constexpr std::uint32_t InvalidPolicyConstraints = 0x200;
constexpr std::uint32_t InvalidBasicConstraints = 0x400;
constexpr std::uint32_t InvalidNameConstraints = 0x800;
constexpr std::uint32_t HasNotSupportedNameConstraint = 0x1000;
constexpr std::uint32_t HasNotDefinedNameConstraint = 0x2000;
constexpr std::uint32_t HasNotPermittedNameConstraint = 0x4000;
constexpr std::uint32_t HasExcludedNameConstraint = 0x8000;
constexpr std::uint32_t PartialChain = 0x10000;
constexpr std::uint32_t HasWeakSignature = 0x100000;
constexpr std::uint32_t HasNotSupportedCriticalExtension = 0x8000000;
}  // namespace ChainStatus

struct TrustVerdict {
  TrustRefusal Refusal = TrustRefusal::None;
  std::string Message;
  bool operator==(const TrustVerdict&) const = default;
};

struct ChainVerdict {
  TrustRefusal Refusal = TrustRefusal::None;
  std::string Detail;  // for Invalid
  bool operator==(const ChainVerdict&) const = default;
};

// What the chain builder made of the leaf: the elements from the leaf up, the chain's own status
// and each element's status, every error recorded (the builder does not stop at the first).
struct BuiltChain {
  bool Built = false;
  std::uint32_t ChainFlags = 0;
  std::vector<Certificate> Elements;
  std::vector<std::uint32_t> ElementFlags;  // one per element
};

class VelkorandTrust {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  static TrustVerdict Verify(const std::optional<Certificate>& root, const Certificate& leaf,
                             const std::vector<Certificate>& sent, std::string_view host, TimePoint now);

  // Steps 3 to 8 of Verify: the chain, its anchor, the intermediate and the leaf's usage.
  static ChainVerdict Chain(const Certificate& root, const Certificate& leaf, const std::vector<Certificate>& sent,
                            TimePoint now);
  // Builds against the root alone with the sent certificates as the only extra ones; nothing is
  // fetched, nothing is revoked, validity periods are left to ChainLevel.
  static BuiltChain Build(const Certificate& root, const Certificate& leaf, const std::vector<Certificate>& sent);
  // The union of the chain's and the elements' flags, with NotTimeValid only by ValidAt.
  static std::uint32_t ChainLevel(const BuiltChain& chain, TimePoint now);
  static ChainVerdict Classify(std::uint32_t flags, std::size_t elements, std::size_t sent);
  // The detail of Invalid: the flags' names, or why there is none.
  static std::string Flags(std::uint32_t flags, std::size_t elements, std::size_t sent);
  static bool ThroughConstrainedIntermediate(const std::vector<Certificate>& chain);
  // Whether a Name Constraints value (DER) limits its subtree to at least one non-empty DNS name.
  static bool PermitsDnsNames(std::span<const std::uint8_t> value);
  static bool ForServerAuth(const Certificate& leaf);
  // not-before <= time <= not-after, both ends included.
  static bool ValidAt(const Certificate& cert, TimePoint time);
  // By subject alternative DNS names only; a wildcard may stand for the leftmost label.
  static bool MatchesHost(const Certificate& leaf, std::string_view host);
  // Any form the resolver would dial as an address: dotted, short or plain-number IPv4
  // ("2130706433"), IPv6 with or without brackets or zone.
  static bool IsIpAddress(std::string_view host);
  static std::string Message(TrustRefusal refusal, std::string_view host, std::string_view detail);
};

}  // namespace velkorand::client::core::networking
