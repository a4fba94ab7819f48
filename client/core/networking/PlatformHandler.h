#pragma once
// What the TLS layer hands the certificate check. During the handshake OpenSSL offers an
// X509_STORE_CTX whose untrusted list is what the server sent (leaf first) and whose chain is
// whatever was built before the check (nothing, when the check replaces verification). Safe on
// any thread for its own context.
#include <openssl/x509.h>

#include <vector>

#include "client/core/networking/Certificate.h"

namespace velkorand::client::core::networking {

class PlatformHandler {
 public:
  // The certificates of the context's untrusted list, in order, then those of its chain, in
  // order; empty for no context.
  static std::vector<Certificate> SentChain(X509_STORE_CTX* offered);
};

}  // namespace velkorand::client::core::networking
