#pragma once
// One X.509 certificate, shared and immutable: a counted reference to an OpenSSL X509, so copies
// are cheap and the value may be read from any thread at once.
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velkorand::client::core::networking {

class Certificate {
 public:
  // Parses exactly one DER certificate (no trailing bytes); none with `error` set otherwise.
  static std::optional<Certificate> FromDer(std::span<const std::uint8_t> der, std::string* error = nullptr);
  // Takes a new reference to a certificate OpenSSL owns.
  static Certificate Share(X509* cert);

  X509* Get() const { return cert_.get(); }
  std::vector<std::uint8_t> Der() const;
  // Byte-for-byte equality of the encodings.
  bool operator==(const Certificate& other) const;

 private:
  explicit Certificate(std::shared_ptr<X509> cert);
  std::shared_ptr<X509> cert_;
};

// The newest OpenSSL error of this thread as text (empties the thread's error queue).
std::string TakeOpenSslError(const std::string& fallback);

}  // namespace velkorand::client::core::networking
