/*
 * Gathers the certificates OpenSSL holds for a handshake into one vector; one that is in both
 * lists appears twice, and a null list adds nothing.
 */
#include "client/core/networking/PlatformHandler.h"

namespace velkorand::client::core::networking {

std::vector<Certificate> PlatformHandler::SentChain(X509_STORE_CTX* offered) {
  std::vector<Certificate> certificates;
  if (offered == nullptr) return certificates;
  const auto append = [&](STACK_OF(X509) * list) {
    for (int i = 0; list != nullptr && i < sk_X509_num(list); ++i) {
      certificates.push_back(Certificate::Share(sk_X509_value(list, i)));
    }
  };
  // Both get0 calls lend lists the context still owns, so neither is freed here.
  append(X509_STORE_CTX_get0_untrusted(offered));
  append(X509_STORE_CTX_get0_chain(offered));
  return certificates;
}

}  // namespace velkorand::client::core::networking
