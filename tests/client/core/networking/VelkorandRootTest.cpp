/*
 * Tests how a root certificate is taken from PEM text, from a named resource and from the build's
 * own copy. Each reading gives either a root or a problem text, and the tests compare that text
 * exactly wherever the wording is the reader's own. Generated test certificates serve the refusal
 * cases, while the development files serve the comparison with the embedded root.
 */
#include "client/core/networking/VelkorandRoot.h"

#include <gtest/gtest.h>

#include "tests/support/TempHome.h"
#include "tests/support/TestPki.h"

namespace velkorand::client::core::networking {
namespace {

using tests::CertProfile;
using tests::TestPki;

// Each expected problem starts with this text, so a change to the reader's wording has to be made
// here too.
const std::string kSubject = "The Velkorand root CA certificate (client/core/networking/velkorand-root-ca.pem)";

TEST(VelkorandRootTest, ReadsARootAndRefusesEverythingElse) {
  const TestPki pki = TestPki::Standard();
  const std::string root = pki.RootCert.Pem();
  struct Case {
    std::string name;
    std::string pem;
    std::string problem;
  };
  // The key is tried on both sides of a valid certificate, so its position can't hide it. The leaf
  // and the intermediate fail for different reasons: the first is no CA, the second is one but has
  // another issuer.
  const std::vector<Case> cases = {
      {"root", root, ""},
      {"root with text around it", "Velkorand services root\n" + root + "\n", ""},
      {"private key after it", root + pki.RootCert.KeyPem(),
       kSubject + " holds a PRIVATE KEY: it must hold the root's public certificate only"},
      {"private key before it", pki.RootCert.KeyPem() + root,
       kSubject + " holds a PRIVATE KEY: it must hold the root's public certificate only"},
      {"two certificates", root + pki.IntermediateCert.Pem(),
       kSubject + " holds more than one certificate: it must hold the root's only"},
      {"nothing", "",
       kSubject + " holds no certificate: the owner copies the root's public certificate there from Tamrel"},
      {"unterminated", "-----BEGIN CERTIFICATE-----\nMIIB\n",
       kSubject + " holds no certificate: the owner copies the root's public certificate there from Tamrel"},
      {"not DER", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", ""},
      {"leaf", pki.LeafCert.Pem(), kSubject + " is not a CA certificate"},
      {"intermediate", pki.IntermediateCert.Pem(),
       kSubject + " is not a root: it is issued by \"CN=Test Root CA\""},
  };
  for (const Case& c : cases) {
    const RootReading reading = VelkorandRoot::Read(c.pem);
    // The words after "is unreadable: " depend on the parser, so only the start is compared. The
    // case's empty problem would otherwise mean success in the checks below.
    if (c.name == "not DER") {
      EXPECT_FALSE(reading.Root);
      EXPECT_EQ(reading.Problem.rfind(kSubject + " is unreadable: ", 0), 0u) << reading.Problem;
      continue;
    }
    EXPECT_EQ(reading.Problem, c.problem) << c.name;
    // A root is present exactly when there is no problem; a caller may test either one.
    EXPECT_EQ(reading.Root.has_value(), c.problem.empty()) << c.name;
  }
}

TEST(VelkorandRootTest, OneCertificateAnswersTheDerBytes) {
  const TestPki pki = TestPki::Standard();
  const CertificateBytes bytes = VelkorandRoot::OneCertificate(pki.RootCert.Pem());
  ASSERT_TRUE(bytes.Der);
  EXPECT_EQ(*bytes.Der, pki.RootCert.Der());
  EXPECT_EQ(bytes.Problem, "");
}

TEST(VelkorandRootTest, MissingResourceAndTheBuiltInRoot) {
  const RootReading missing = VelkorandRoot::FromResource(VelkorandRoot::ClientLibrary(), "Velkorand.Other.pem");
  EXPECT_FALSE(missing.Root);
  EXPECT_EQ(missing.Problem, kSubject + " is missing from this build");

  // The build embeds the configured root; in a development build that is the development root.
  const RootReading& builtIn = VelkorandRoot::BuiltIn();
  ASSERT_EQ(builtIn.Problem, "");
  ASSERT_TRUE(builtIn.Root);
  // The same address twice shows that the built-in root is kept and handed out by reference, not
  // read anew into another object.
  EXPECT_EQ(&VelkorandRoot::BuiltIn(), &builtIn);
  // Other flavours have no development root to compare with, but the checks above have already run
  // for them.
  if (std::string(VELKORAND_TEST_TRUST_FLAVOUR) != "dev") return;
  const RootReading dev = VelkorandRoot::Read(tests::ReadFile(tests::TrustFile("root.pem")));
  ASSERT_TRUE(dev.Root);
  EXPECT_TRUE(*builtIn.Root == *dev.Root);
}

TEST(VelkorandRootTest, DevelopmentRootIsAnRsa4096SelfIssuedCa) {
  const RootReading dev = VelkorandRoot::Read(tests::ReadFile(tests::TrustFile("root.pem")));
  // Read refuses a certificate that is no CA or that another CA issued, so this assert covers the
  // self-issued CA part of the test's name.
  ASSERT_TRUE(dev.Root);
  // The key is borrowed from the certificate: it isn't freed here and lasts only as long as
  // dev.Root.
  EVP_PKEY* key = X509_get0_pubkey(dev.Root->Get());
  EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_get_bits(key), 4096);
  EXPECT_EQ(X509_get_signature_nid(dev.Root->Get()), NID_sha256WithRSAEncryption);
}

}  // namespace
}  // namespace velkorand::client::core::networking
