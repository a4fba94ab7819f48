#pragma once
// The operating system's own verdict on a server, for the downloads rule: OpenSSL's standard
// verification against the system's certificate authorities (or a CA file a test gives), with
// validity, server-authentication purpose and host-name matching. The store is loaded once at
// construction; Verdict may run on several connection threads at once.
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/networking/Certificate.h"
#include "client/core/networking/DownloadsTrust.h"

namespace velkorand::launcher::core::net {

class SystemTrust {
 public:
  // No CA file: the system's default certificate locations.
  explicit SystemTrust(std::optional<std::string> caFile = {});

  client::core::networking::PolicyErrors Verdict(
      const std::optional<client::core::networking::Certificate>& leaf,
      const std::vector<client::core::networking::Certificate>& sent, const std::string& host) const;

 private:
  std::shared_ptr<X509_STORE> store_;
};

}  // namespace velkorand::launcher::core::net
