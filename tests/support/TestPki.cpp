/*
 * Builds X.509 certificates in memory with OpenSSL and hands them out with their private keys. A
 * CertProfile describes what to issue; Make turns it into a signed certificate, and both Root and
 * Issue end there, Root without an issuer and Issue with this certificate and its key. Standard
 * chains these calls from root to leaf. The helpers before Make encode single names and
 * extensions, and many OpenSSL failures surface as a std::runtime_error through Fail. Copies of a
 * TestCertificate share one certificate and one key.
 */
#include "tests/support/TestPki.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace velkorand::tests {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("test PKI: " + what); }

// The deleter travels with the pointer, so the key lives until the last certificate object holding
// it is gone.
std::shared_ptr<EVP_PKEY> NewKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) Fail("key generation failed");
  return {key, EVP_PKEY_free};
}

// Copies the bytes out, because the pointer leads into the BIO's own buffer and dies with it.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// The set0 call hands the string over to the GENERAL_NAME, and the caller owns the result. An
// empty name gives a string of length zero rather than no name at all.
GENERAL_NAME* DnsName(const std::string& name) {
  GENERAL_NAME* general = GENERAL_NAME_new();
  ASN1_IA5STRING* text = ASN1_IA5STRING_new();
  ASN1_STRING_set(text, name.data(), static_cast<int>(name.size()));
  GENERAL_NAME_set0_value(general, GEN_DNS, text);
  return general;
}

// An address for a subject alternative name, or address and mask for a constraint ("10.0.0.0/8").
GENERAL_NAME* IpName(const std::string& text) {
  std::string address = text;
  std::optional<int> prefix;
  if (const auto slash = text.find('/'); slash != std::string::npos) {
    address = text.substr(0, slash);
    prefix = std::stoi(text.substr(slash + 1));
  }
  // Room for the longest case, an IPv6 address of 16 bytes followed by a mask of 16. The zero fill
  // matters, since the mask is made by setting bits only.
  unsigned char bytes[32] = {};
  int length = 0;
  if (inet_pton(AF_INET, address.c_str(), bytes) == 1) {
    length = 4;
  } else if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
    length = 16;
  } else {
    Fail("not an IP address: " + text);
  }
  if (prefix) {
    for (int bit = 0; bit < *prefix; ++bit) bytes[length + bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
    length *= 2;
  }
  GENERAL_NAME* general = GENERAL_NAME_new();
  ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
  ASN1_OCTET_STRING_set(octets, bytes, length);
  GENERAL_NAME_set0_value(general, GEN_IPADD, octets);
  return general;
}

// Makes an extension from OpenSSL's configuration syntax, where a leading "critical," in the value
// sets the critical flag. The context supplies the certificates that values such as "hash" and
// "keyid" are computed from. X509_add_ext stores a copy, so the extension made here is freed
// afterwards.
void AddConf(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) Fail(std::string("extension ") + value);
  X509_EXTENSION_free(ext);
}

void AddNameConstraints(X509* cert, const NameConstraintProfile& profile) {
  NAME_CONSTRAINTS* constraints = NAME_CONSTRAINTS_new();
  // The list is created on its first entry, so a kind of subtree with no names stays null and is
  // left out of the encoding. A new subtree comes with an empty base name, which is freed before
  // the given one takes its place; the subtree then owns that name.
  const auto add = [](STACK_OF(GENERAL_SUBTREE) * *list, GENERAL_NAME* name) {
    if (*list == nullptr) *list = sk_GENERAL_SUBTREE_new_null();
    GENERAL_SUBTREE* subtree = GENERAL_SUBTREE_new();
    GENERAL_NAME_free(subtree->base);
    subtree->base = name;
    sk_GENERAL_SUBTREE_push(*list, subtree);
  };
  for (const auto& dns : profile.PermittedDns) add(&constraints->permittedSubtrees, DnsName(dns));
  for (const auto& ip : profile.PermittedIp) add(&constraints->permittedSubtrees, IpName(ip));
  for (const auto& dns : profile.ExcludedDns) add(&constraints->excludedSubtrees, DnsName(dns));
  // The structure is encoded into the certificate, not kept by it, so it is freed below.
  if (X509_add1_ext_i2d(cert, NID_name_constraints, constraints, profile.Critical ? 1 : 0, X509V3_ADD_DEFAULT) != 1) {
    Fail("name constraints");
  }
  NAME_CONSTRAINTS_free(constraints);
}

void SetTime(ASN1_TIME* field, CertTime when) {
  if (ASN1_TIME_set(field, std::chrono::system_clock::to_time_t(when)) == nullptr) Fail("time");
}

// Null issuer and issuerKey make a self-signed certificate: its own subject becomes the issuer
// name and its own key signs. The key passed last is the subject's, and it is returned with the
// certificate.
TestCertificate Make(const CertProfile& profile, X509* issuer, EVP_PKEY* issuerKey, std::shared_ptr<EVP_PKEY> key) {
  std::shared_ptr<X509> cert(X509_new(), X509_free);
  X509* x = cert.get();
  X509_set_version(x, X509_VERSION_3);
  std::uint64_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // Dropping one bit keeps the serial within 63 bits, so its DER form needs no extra leading zero
  // byte to stay positive.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), serial >> 1);

  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(profile.CommonName.c_str()),
                             -1, -1, 0);
  // The subject must be filled in by now, as a root copies it as its issuer name.
  X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  const auto now = std::chrono::system_clock::now();
  SetTime(X509_getm_notBefore(x), profile.NotBefore.value_or(now - std::chrono::hours(1)));
  SetTime(X509_getm_notAfter(x), profile.NotAfter.value_or(now + std::chrono::hours(24 * 365)));
  // Must come before the subject key identifier, whose "hash" is taken over this public key.
  X509_set_pubkey(x, key.get());

  X509* signer = issuer != nullptr ? issuer : x;
  if (profile.IsCa) {
    AddConf(x, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddConf(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddConf(x, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddConf(x, signer, NID_key_usage, "critical,digitalSignature");
  }
  AddConf(x, signer, NID_subject_key_identifier, "hash");
  // Copies the key identifier from the issuer's certificate, which has one when it was made here.
  if (issuer != nullptr) AddConf(x, signer, NID_authority_key_identifier, "keyid");
  if (!profile.DnsNames.empty() || !profile.IpAddresses.empty()) {
    GENERAL_NAMES* names = GENERAL_NAMES_new();
    for (const auto& dns : profile.DnsNames) sk_GENERAL_NAME_push(names, DnsName(dns));
    for (const auto& ip : profile.IpAddresses) sk_GENERAL_NAME_push(names, IpName(ip));
    // The names are encoded into the certificate, so the list and its entries are freed here.
    X509_add1_ext_i2d(x, NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
    GENERAL_NAMES_free(names);
  }
  if (profile.ExtendedKeyUsages) {
    EXTENDED_KEY_USAGE* usages = sk_ASN1_OBJECT_new_null();
    // The 1 accepts dotted numbers only, so a short name such as "serverAuth" would not be
    // understood.
    for (const auto& oid : *profile.ExtendedKeyUsages) sk_ASN1_OBJECT_push(usages, OBJ_txt2obj(oid.c_str(), 1));
    X509_add1_ext_i2d(x, NID_ext_key_usage, usages, 0, X509V3_ADD_DEFAULT);
    sk_ASN1_OBJECT_pop_free(usages, ASN1_OBJECT_free);
  }
  if (profile.NameConstraints) AddNameConstraints(x, *profile.NameConstraints);
  // Signing comes last because the signature covers every field and extension set above.
  if (X509_sign(x, issuerKey != nullptr ? issuerKey : key.get(), EVP_sha256()) == 0) Fail("signing");
  return TestCertificate(cert, key);
}

}  // namespace

CertProfile CertProfile::Leaf(const std::string& host) {
  CertProfile profile;
  profile.CommonName = host;
  profile.DnsNames = {host};
  profile.ExtendedKeyUsages = std::vector<std::string>{"1.3.6.1.5.5.7.3.1"};
  return profile;
}

// The constraint is critical and only permits: with the default list, DNS names below this CA must
// be "localhost" or end in ".localhost".
CertProfile CertProfile::Intermediate(const std::string& name, std::vector<std::string> permittedDns) {
  CertProfile profile;
  profile.CommonName = name;
  profile.IsCa = true;
  profile.NameConstraints = NameConstraintProfile{true, std::move(permittedDns), {}, {}};
  return profile;
}

TestCertificate::TestCertificate(std::shared_ptr<X509> cert, std::shared_ptr<EVP_PKEY> key)
    : cert_(std::move(cert)), key_(std::move(key)) {}

TestCertificate TestCertificate::FromFiles(const std::filesystem::path& certPem, const std::filesystem::path& keyPem) {
  const auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("can't read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string certText = read(certPem);
  const std::string keyText = read(keyPem);
  // The memory BIOs read straight from the strings without copying, so both strings must outlive
  // them.
  BIO* certBio = BIO_new_mem_buf(certText.data(), static_cast<int>(certText.size()));
  BIO* keyBio = BIO_new_mem_buf(keyText.data(), static_cast<int>(keyText.size()));
  X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  BIO_free(certBio);
  BIO_free(keyBio);
  if (cert == nullptr || key == nullptr) Fail("unreadable PEM in " + certPem.string());
  return TestCertificate({cert, X509_free}, {key, EVP_PKEY_free});
}

// The new certificate gets its own key; this one's key only signs.
TestCertificate TestCertificate::Issue(const CertProfile& profile) const {
  return Make(profile, cert_.get(), key_.get(), NewKey());
}

std::string TestCertificate::Pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert_.get());
  std::string text = BioText(bio);
  BIO_free(bio);
  return text;
}

std::string TestCertificate::KeyPem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  // With no cipher and no passphrase the key is written unencrypted.
  PEM_write_bio_PrivateKey(bio, key_.get(), nullptr, nullptr, 0, nullptr, nullptr);
  std::string text = BioText(bio);
  BIO_free(bio);
  return text;
}

std::vector<std::uint8_t> TestCertificate::Der() const {
  unsigned char* data = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself, which is why it goes back through
  // OPENSSL_free.
  const int size = i2d_X509(cert_.get(), &data);
  if (size <= 0) Fail("DER encoding");
  std::vector<std::uint8_t> bytes(data, data + size);
  OPENSSL_free(data);
  return bytes;
}

TestCertificate TestPki::Root(const std::string& name, std::optional<CertTime> notBefore,
                              std::optional<CertTime> notAfter) {
  CertProfile profile;
  profile.CommonName = name;
  profile.IsCa = true;
  const auto now = std::chrono::system_clock::now();
  // Both ends are always set here, so Make's one-year default never applies to a root.
  profile.NotBefore = notBefore.value_or(now - std::chrono::hours(1));
  profile.NotAfter = notAfter.value_or(now + std::chrono::hours(24 * 3650));
  return Make(profile, nullptr, nullptr, NewKey());
}

TestPki TestPki::Standard() {
  TestCertificate root = Root("Test Root CA");
  TestCertificate intermediate = root.Issue(CertProfile::Intermediate("Test Services CA"));
  TestCertificate leaf = intermediate.Issue(CertProfile::Leaf("localhost"));
  return TestPki{root, intermediate, leaf};
}

// Replaces whatever the file held and keeps the order of the list; an empty list leaves an empty
// file.
void TestPki::WritePem(const std::filesystem::path& path, const std::vector<TestCertificate>& certificates) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& cert : certificates) out << cert.Pem();
  if (!out) Fail("can't write " + path.string());
}

std::filesystem::path TrustFile(const std::string& name) {
  return std::filesystem::path(VELKORAND_TEST_TRUST_DIR) / name;
}

}  // namespace velkorand::tests
