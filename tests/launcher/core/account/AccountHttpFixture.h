#pragma once
// The account handler and the server chains the account client's tests use: one test PKI per
// process, the handler trusting only its root, and a second chain from a root it does not know.
#include <memory>

#include "client/core/networking/VelkorandRoot.h"
#include "launcher/core/net/AccountHttp.h"
#include "tests/support/TestPki.h"

namespace velkorand::launcher::core::account {

class AccountHttpFixture {
 public:
  static const tests::TestPki& Pki() {
    static const tests::TestPki pki = tests::TestPki::Standard();
    return pki;
  }

  static std::unique_ptr<net::IHttpHandler> Handler() {
    net::TrustSettings settings;
    settings.Root = client::core::networking::VelkorandRoot::Read(Pki().RootCert.Pem());
    return net::AccountHttp::Handler([](std::string_view) {}, "ACCOUNT", settings);
  }

  static tests::ServedChain Served() { return Pki().Served(); }

  // localhost through a name-constrained intermediate, but under another root.
  static tests::ServedChain UntrustedServed() {
    static const tests::ServedChain chain = [] {
      const tests::TestCertificate root = tests::TestPki::Root("Someone Else's Root");
      const tests::TestCertificate intermediate = root.Issue(tests::CertProfile::Intermediate("Someone Else's CA"));
      return tests::ServedChain{intermediate.Issue(tests::CertProfile::Leaf("localhost")), {intermediate}};
    }();
    return chain;
  }
};

}  // namespace velkorand::launcher::core::account
