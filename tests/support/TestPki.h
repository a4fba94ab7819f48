#pragma once
// Certificates made in-process for one test: roots, intermediates and server leaves with exactly
// the properties a case needs (validity, name constraints, key usages, names). Keys are P-256, so
// a chain costs a few milliseconds. Plain values; safe to share read-only across threads.
//
//   auto pki = TestPki::Standard();                 // root -> DNS-constrained intermediate -> localhost
//   TestHttpsServer server(pki.Served());           // leaf + intermediate, as a server sends them
//   auto other = TestPki::Root("Public Authority"); // a second root standing in for a public CA
//   auto leaf = other.Issue(CertProfile::Leaf("localhost"));
//
// The development material generated at configure time (VELKORAND_TEST_TRUST_DIR) loads with
// TestCertificate::FromFiles(TrustFile("localhost.pem"), TrustFile("localhost.key.pem")).
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkorand::tests {

using CertTime = std::chrono::system_clock::time_point;

// The Name Constraints extension of an issued certificate.
struct NameConstraintProfile {
  bool Critical = true;
  std::vector<std::string> PermittedDns;  // an empty string writes an empty dNSName
  std::vector<std::string> PermittedIp;   // "127.0.0.0/8", "::1/128"
  std::vector<std::string> ExcludedDns;
};

struct CertProfile {
  std::string CommonName = "Test";
  bool IsCa = false;
  std::vector<std::string> DnsNames;  // subject alternative names
  std::vector<std::string> IpAddresses;
  // Extended key usage OIDs; none leaves the extension out. Leaves default to server authentication.
  std::optional<std::vector<std::string>> ExtendedKeyUsages;
  std::optional<NameConstraintProfile> NameConstraints;
  // Validity; by default from an hour ago for a year.
  std::optional<CertTime> NotBefore;
  std::optional<CertTime> NotAfter;

  static CertProfile Leaf(const std::string& host);  // SAN DNS host, serverAuth
  static CertProfile Intermediate(const std::string& name, std::vector<std::string> permittedDns = {"localhost"});
};

class TestCertificate {
 public:
  TestCertificate(std::shared_ptr<X509> cert, std::shared_ptr<EVP_PKEY> key);

  // A certificate and its private key from PEM files (the configure-time material).
  static TestCertificate FromFiles(const std::filesystem::path& certPem, const std::filesystem::path& keyPem);

  // A certificate signed by this one (which must be a CA) with a fresh P-256 key.
  TestCertificate Issue(const CertProfile& profile) const;

  X509* Cert() const { return cert_.get(); }
  EVP_PKEY* Key() const { return key_.get(); }
  std::string Pem() const;
  std::string KeyPem() const;
  std::vector<std::uint8_t> Der() const;

 private:
  std::shared_ptr<X509> cert_;
  std::shared_ptr<EVP_PKEY> key_;
};

// What a server presents: its leaf with its key, then the other certificates it sends, in order.
struct ServedChain {
  TestCertificate Leaf;
  std::vector<TestCertificate> Extra;
};

class TestPki {
 public:
  // A self-issued CA root (P-256), valid from an hour ago for ten years unless given.
  static TestCertificate Root(const std::string& name, std::optional<CertTime> notBefore = {},
                              std::optional<CertTime> notAfter = {});

  // root -> intermediate (critical Name Constraints permitting DNS "localhost") -> leaf "localhost".
  static TestPki Standard();

  TestCertificate RootCert;
  TestCertificate IntermediateCert;
  TestCertificate LeafCert;

  // leaf + intermediate: what a correctly configured server sends.
  ServedChain Served() const { return {LeafCert, {IntermediateCert}}; }
  // Writes certificates as one PEM file (a CA file for the downloads handler's system check).
  static void WritePem(const std::filesystem::path& path, const std::vector<TestCertificate>& certificates);
};

// A file of the configure-time development material (VELKORAND_TEST_TRUST_DIR).
std::filesystem::path TrustFile(const std::string& name);

}  // namespace velkorand::tests
