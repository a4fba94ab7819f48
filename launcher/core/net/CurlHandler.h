#pragma once
// The libcurl transport behind every handler: its own connection pool (idle connections are kept
// per handler and never lent to another), its own DNS cache, its own TLS sessions (kept per pooled
// slot, so never used by two threads at once) and its own certificate check, run in OpenSSL's
// verify hook over exactly what the server sent. Redirects are never followed. Send may run on
// several worker threads at once; never on the UI thread.
#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/core/net/HttpHandler.h"

namespace velkorand::launcher::core::net {

// Decides one handshake: accepts by returning, refuses by throwing (the exception becomes the
// failed request's Cause). `offered` is OpenSSL's context with the server's certificates; `host` is
// the host name that connection dialled (an IPv6 literal without brackets). Runs on the sending
// thread inside the handshake; it must be safe to call from several threads at once.
using CertificateCheck = std::function<void(X509_STORE_CTX* offered, const std::string& host)>;

class CurlHandler final : public IHttpHandler {
 public:
  explicit CurlHandler(CertificateCheck check);
  ~CurlHandler() override;
  CurlHandler(const CurlHandler&) = delete;
  CurlHandler& operator=(const CurlHandler&) = delete;

  HttpResult Send(const HttpRequest& request, IHttpSink& sink, std::stop_token stop) override;
  bool FollowsRedirects() const override { return false; }

  // The host part of an https URL as the connection dials it ("" when the URL has none).
  static std::string DialledHost(const std::string& url);

 private:
  struct Slot;
  struct Shared;
  std::unique_ptr<Slot> TakeSlot(const std::string& origin);
  void ReturnSlot(std::unique_ptr<Slot> slot);

  CertificateCheck check_;
  std::unique_ptr<Shared> shared_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Slot>> idle_;
};

}  // namespace velkorand::launcher::core::net
