// The configure-time development material and what the build embeds of it.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include "client/core/networking/VelkorandRoot.h"
#include "client/core/networking/VelkorandTrust.h"
#include "launcher/core/base/Resources.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestPki.h"

// Checks that the trust files written at configure time fit together and agree with what the
// binary embeds. The two tests that compare embedded bytes skip themselves unless the build's
// flavour is "dev", because another flavour embeds different material; the file mode and server
// chain tests work on the files alone and run in each flavour. The tests share no state, so their
// order doesn't matter.
VELKORAND_RESOURCE(Velkorand_RootCA_pem)
VELKORAND_RESOURCE(Velkorand_ManifestKey_Primary_der)
VELKORAND_RESOURCE(Velkorand_ManifestKey_Backup_der)

namespace velkorand::client::core::networking {
namespace {

using tests::TestCertificate;
using tests::TrustFile;

std::string Text(std::span<const std::uint8_t> bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

std::vector<std::uint8_t> PublicDer(EVP_PKEY* key) {
  unsigned char* data = nullptr;
  const int size = i2d_PUBKEY(key, &data);
  std::vector<std::uint8_t> bytes(data, data + size);
  OPENSSL_free(data);
  return bytes;
}

TEST(TrustMaterialTest, PrivateKeysStayInTheBuildTreeReadableByTheOwnerOnly) {
  for (const std::string name : {"root.key.pem", "intermediate.key.pem", "localhost.key.pem",
                                 "manifest-primary.key.pem", "manifest-backup.key.pem"}) {
    struct stat info {};
    ASSERT_EQ(stat(TrustFile(name).c_str(), &info), 0) << name;
    // The mask drops the file type bits and leaves the nine permission bits, which must match
    // exactly: 0640 fails, and so does 0400.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    // Never in the source tree, unless in its ignored build folder.
    const std::string path = TrustFile(name).string();
    // The closing slash keeps a sibling folder from counting as inside: with the source at
    // /work/app, the path /work/app-out/root.key.pem doesn't start with "/work/app/".
    const std::string source = std::string(VELKORAND_SOURCE_DIR) + "/";
    EXPECT_TRUE(path.rfind(source, 0) != 0 || path.rfind(source + "build/", 0) == 0) << path;
  }
}

bool EmbedsDevelopmentMaterial() { return std::string(VELKORAND_TEST_TRUST_FLAVOUR) == "dev"; }

TEST(TrustMaterialTest, EmbeddedRootIsTheDevelopmentRootAndHoldsNoKey) {
  if (!EmbedsDevelopmentMaterial()) GTEST_SKIP() << "this build embeds the release material";
  const std::string embedded = Text(resources::Velkorand_RootCA_pem());
  EXPECT_EQ(embedded, tests::ReadFile(TrustFile("root.pem")));
  EXPECT_EQ(embedded.find("PRIVATE KEY"), std::string::npos);
  const TestCertificate root = TestCertificate::FromFiles(TrustFile("root.pem"), TrustFile("root.key.pem"));
  // A result of 1 means the certificate's public key belongs to this private key, so the pair on
  // disk can really issue the chain.
  EXPECT_EQ(X509_check_private_key(root.Cert(), root.Key()), 1);
}

TEST(TrustMaterialTest, EmbeddedManifestKeysArePublicHalvesOfTheSigningKeys) {
  const std::vector<std::pair<std::span<const std::uint8_t>, std::string>> keys = {
      {resources::Velkorand_ManifestKey_Primary_der(), "manifest-primary"},
      {resources::Velkorand_ManifestKey_Backup_der(), "manifest-backup"}};
  if (!EmbedsDevelopmentMaterial()) GTEST_SKIP() << "this build embeds the release material";
  std::vector<std::vector<std::uint8_t>> seen;
  for (const auto& [embedded, name] : keys) {
    const std::vector<std::uint8_t> der(embedded.begin(), embedded.end());
    const std::string file = tests::ReadFile(TrustFile(name + ".pub.der"));
    EXPECT_EQ(der, std::vector<std::uint8_t>(file.begin(), file.end()));
    // d2i_PUBKEY moves the pointer it is given past what it has read, so it gets a separate
    // cursor.
    const unsigned char* cursor = der.data();
    EVP_PKEY* publicKey = d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size()));
    ASSERT_NE(publicKey, nullptr) << name;
    EXPECT_EQ(EVP_PKEY_get_base_id(publicKey), EVP_PKEY_EC);
    // Together with the EC check this fixes the key type and size, though not the curve's name.
    EXPECT_EQ(EVP_PKEY_get_bits(publicKey), 256);
    EVP_PKEY_free(publicKey);

    const std::string pem = tests::ReadFile(TrustFile(name + ".key.pem"));
    // The BIO reads straight from the string's memory without copying, so pem has to outlive it.
    // The parsed key doesn't depend on the BIO.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* privateKey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(privateKey, nullptr);
    // Deriving the public half again ties the signing key to the embedded bytes, not merely to the
    // .pub.der file beside it.
    EXPECT_EQ(PublicDer(privateKey), der);
    EVP_PKEY_free(privateKey);
    seen.push_back(der);
  }
  // A failed assert in the loop ends the test, so both entries exist here.
  EXPECT_NE(seen[0], seen[1]);
}

TEST(TrustMaterialTest, DevelopmentServerChainPassesTheCheckForLocalhost) {
  const auto root = VelkorandRoot::Read(tests::ReadFile(TrustFile("root.pem")));
  ASSERT_TRUE(root.Root);
  // The TestCertificate is a temporary that ends with this statement, so the shared Certificate
  // must keep the X509 alive by itself.
  const auto leaf = Certificate::Share(
      TestCertificate::FromFiles(TrustFile("localhost.pem"), TrustFile("localhost.key.pem")).Cert());
  const auto intermediate = Certificate::Share(
      TestCertificate::FromFiles(TrustFile("intermediate.pem"), TrustFile("intermediate.key.pem")).Cert());
  const auto now = std::chrono::system_clock::now();
  // Both calls differ only in the host, so the second refusal can come only from the name.
  EXPECT_EQ(VelkorandTrust::Verify(root.Root, leaf, {intermediate}, "localhost", now).Refusal, TrustRefusal::None);
  EXPECT_EQ(VelkorandTrust::Verify(root.Root, leaf, {intermediate}, "velkorand.example", now).Refusal,
            TrustRefusal::WrongName);
  // The served chain file is the leaf followed by the intermediate.
  EXPECT_EQ(tests::ReadFile(TrustFile("localhost.chain.pem")),
            tests::ReadFile(TrustFile("localhost.pem")) + tests::ReadFile(TrustFile("intermediate.pem")));
}

}  // namespace
}  // namespace velkorand::client::core::networking
