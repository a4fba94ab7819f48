/*
 * Fills one OpenSSL certificate store at construction and judges servers against it. Each Verdict
 * call builds its own verification context over that store and joins flags from two separate
 * checks, the chain and the host name. A failed chain doesn't end the call, so one answer can
 * carry both errors.
 */
#include "launcher/core/net/SystemTrust.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <stdexcept>

#include "client/core/networking/VelkorandTrust.h"

namespace velkorand::launcher::core::net {

using client::core::networking::Certificate;
using client::core::networking::PolicyErrors;

SystemTrust::SystemTrust(std::optional<std::string> caFile) : store_(X509_STORE_new(), X509_STORE_free) {
  if (!store_) throw std::runtime_error("the system certificate store could not be made");
  const int loaded = caFile ? X509_STORE_load_file(store_.get(), caFile->c_str())
                            : X509_STORE_set_default_paths(store_.get());
  // An unreadable system store leaves the store empty: every server then fails the system check,
  // which only narrows what is accepted.
  (void)loaded;
  // A failed load leaves entries in this thread's OpenSSL error queue, where a later call could
  // take them for its own.
  ERR_clear_error();
}

PolicyErrors SystemTrust::Verdict(const std::optional<Certificate>& leaf, const std::vector<Certificate>& sent,
                                  const std::string& host) const {
  if (!leaf) return PolicyErrors::RemoteCertificateNotAvailable;
  PolicyErrors errors = PolicyErrors::None;

  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  std::unique_ptr<STACK_OF(X509), decltype([](STACK_OF(X509) * s) { sk_X509_free(s); })> untrusted(
      sk_X509_new_null());
  if (!ctx || !untrusted) throw std::runtime_error("the system check could not start");
  // The stack borrows these pointers and its deleter frees the stack alone, so `sent` keeps the
  // certificates. They only help to link the leaf to an authority in the store.
  for (const auto& cert : sent) sk_X509_push(untrusted.get(), cert.Get());
  if (X509_STORE_CTX_init(ctx.get(), store_.get(), leaf->Get(), untrusted.get()) != 1) {
    throw std::runtime_error("the system check could not start");
  }
  X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
  if (X509_verify_cert(ctx.get()) != 1) errors = errors | PolicyErrors::RemoteCertificateChainErrors;

  // The flag accepts "*.example.com" but not a wildcard that is part of a label, as in
  // "w*.example.com".
  const bool matches =
      client::core::networking::VelkorandTrust::IsIpAddress(host)
          ? X509_check_ip_asc(leaf->Get(), host.c_str(), 0) == 1
          : X509_check_host(leaf->Get(), host.data(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
  if (!matches) errors = errors | PolicyErrors::RemoteCertificateNameMismatch;
  ERR_clear_error();
  return errors;
}

}  // namespace velkorand::launcher::core::net
