/*
 * Judges a downloads server's certificate by two independent checks, either of which is enough,
 * and builds a refusal's text from both. Check runs the private-chain check whatever the operating
 * system said, and Names spells out the system's flags for the message.
 */
#include "client/core/networking/DownloadsTrust.h"

namespace velkorand::client::core::networking {

DownloadsVerdict DownloadsTrust::Check(const std::optional<Certificate>& root, const std::optional<Certificate>& leaf,
                                       const std::vector<Certificate>& sent, std::string_view host,
                                       VelkorandTrust::TimePoint now, PolicyErrors system) {
  if (!leaf) return {false, "none sent"};
  const TrustVerdict privateChain = VelkorandTrust::Verify(root, *leaf, sent, host, now);
  // With no root in the build the private check answers NoRoot, so only a system verdict of None
  // can still accept.
  if (privateChain.Refusal == TrustRefusal::None || system == PolicyErrors::None) return {true, ""};
  return {false, privateChain.Message + ", and the operating system's check reported " + Names(system)};
}

std::string DownloadsTrust::Names(PolicyErrors errors) {
  std::string names;
  const auto add = [&](PolicyErrors flag, const char* name) {
    if (!HasFlag(errors, flag)) return;
    if (!names.empty()) names += ", ";
    names += name;
  };
  add(PolicyErrors::RemoteCertificateNotAvailable, "RemoteCertificateNotAvailable");
  add(PolicyErrors::RemoteCertificateNameMismatch, "RemoteCertificateNameMismatch");
  add(PolicyErrors::RemoteCertificateChainErrors, "RemoteCertificateChainErrors");
  return names;
}

}  // namespace velkorand::client::core::networking
