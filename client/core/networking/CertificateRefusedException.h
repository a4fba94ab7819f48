#pragma once
// What a refused server certificate raises: the certificate check records it on the handshake and
// the request fails with it as its cause. It carries nothing but its fixed message.
#include <stdexcept>

namespace velkorand::client::core::networking {

class CertificateRefusedException : public std::runtime_error {
 public:
  CertificateRefusedException() : std::runtime_error("The server's certificate was refused.") {}
  static constexpr const char* TypeName() { return "CertificateRefusedException"; }
};

}  // namespace velkorand::client::core::networking
