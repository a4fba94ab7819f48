#include "client/core/networking/Certificate.h"

#include <openssl/err.h>

namespace velkorand::client::core::networking {

std::string TakeOpenSslError(const std::string& fallback) {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::optional<Certificate> Certificate::FromDer(std::span<const std::uint8_t> der, std::string* error) {
  const unsigned char* cursor = der.data();
  X509* cert = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
  if (cert == nullptr) {
    if (error != nullptr) *error = TakeOpenSslError("not a DER certificate");
    return std::nullopt;
  }
  if (cursor != der.data() + der.size()) {
    X509_free(cert);
    if (error != nullptr) *error = "bytes follow the certificate";
    return std::nullopt;
  }
  return Certificate(std::shared_ptr<X509>(cert, X509_free));
}

Certificate Certificate::Share(X509* cert) {
  X509_up_ref(cert);
  return Certificate(std::shared_ptr<X509>(cert, X509_free));
}

std::vector<std::uint8_t> Certificate::Der() const {
  unsigned char* data = nullptr;
  const int size = i2d_X509(cert_.get(), &data);
  if (size <= 0) return {};
  std::vector<std::uint8_t> bytes(data, data + size);
  OPENSSL_free(data);
  return bytes;
}

bool Certificate::operator==(const Certificate& other) const {
  return cert_ == other.cert_ || Der() == other.Der();
}

}  // namespace velkorand::client::core::networking
