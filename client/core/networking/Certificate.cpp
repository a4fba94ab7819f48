#include "client/core/networking/Certificate.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

namespace velkorand::client::core::networking {

std::string TakeOpenSslError(const std::string& fallback) {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

Certificate::Certificate(std::shared_ptr<X509> cert) : cert_(std::move(cert)) {
  // OpenSSL fills an X509's extension cache (key identifiers, constraints, usages) on its first
  // use, under the certificate's lock but read back through a lock-free fast path. One root is
  // read by every handshake of a handler at once, so the cache is filled here, before the value
  // can reach another thread; from then on every use only reads. An invalid certificate leaves an
  // error on the queue that is nobody's concern yet: the checks that use it report it themselves.
  ERR_set_mark();
  X509_check_purpose(cert_.get(), -1, 0);
  ERR_pop_to_mark();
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
