/*
 * Tests the decision whether a server's certificate is accepted, from single rules up to the whole
 * verdict. Verify is run on generated chains, while Message, Classify, ValidAt, PermitsDnsNames
 * and IsIpAddress are also called directly, with inputs that real chains would seldom produce. The
 * last two tests cover the downloads check, which accepts either the own root or the operating
 * system's result, and the gathering of the certificates a server sent. Each test builds its own
 * certificates, so none depends on another.
 */
#include "client/core/networking/VelkorandTrust.h"

#include <gtest/gtest.h>

#include "client/core/networking/DownloadsTrust.h"
#include "client/core/networking/PlatformHandler.h"
#include "tests/support/TestPki.h"

namespace velkorand::client::core::networking {
namespace {

using tests::CertProfile;
using tests::TestCertificate;
using tests::TestPki;
using Clock = std::chrono::system_clock;

Certificate Of(const TestCertificate& cert) { return Certificate::Share(cert.Cert()); }

TEST(VelkorandTrustTest, VerifyAnswersTheVerdictAndItsMessage) {
  const TestPki pki = TestPki::Standard();
  // The root is optional because having none is a verdict of its own, not an error of the caller.
  const auto root = std::optional<Certificate>(Of(pki.RootCert));
  const std::vector<Certificate> sent = {Of(pki.LeafCert), Of(pki.IntermediateCert)};
  const auto now = Clock::now();
  EXPECT_EQ(VelkorandTrust::Verify(root, Of(pki.LeafCert), sent, "localhost", now),
            (TrustVerdict{TrustRefusal::None, ""}));
  // The chain and host are good here, so the missing root alone decides the verdict.
  EXPECT_EQ(VelkorandTrust::Verify(std::nullopt, Of(pki.LeafCert), sent, "localhost", now),
            (TrustVerdict{TrustRefusal::NoRoot,
                          "there is no Velkorand root CA to check the certificate for localhost against"}));
  EXPECT_EQ(VelkorandTrust::Verify(root, Of(pki.LeafCert), sent, "example.test", now),
            (TrustVerdict{TrustRefusal::WrongName, "the certificate isn't for example.test"}));
  // Without the intermediate nothing links the leaf to the root, so the result is Untrusted even
  // though the leaf is genuine.
  EXPECT_EQ(VelkorandTrust::Verify(root, Of(pki.LeafCert), {}, "localhost", now).Refusal, TrustRefusal::Untrusted);
}

TEST(VelkorandTrustTest, WildcardStandsForTheLeftmostLabelOnly) {
  const TestPki pki = TestPki::Standard();
  CertProfile profile = CertProfile::Leaf("*.svc.localhost");
  const TestCertificate wildcard = pki.IntermediateCert.Issue(profile);
  // Only the DNS name changes between the two leaves, so a different verdict can't come from
  // anything else in the profile.
  profile.DnsNames = {"f*.svc.localhost"};
  const TestCertificate partial = pki.IntermediateCert.Issue(profile);
  const auto root = std::optional<Certificate>(Of(pki.RootCert));
  const auto verdict = [&](const TestCertificate& leaf, const std::string& host) {
    return VelkorandTrust::Verify(root, Of(leaf), {Of(pki.IntermediateCert)}, host, Clock::now()).Refusal;
  };
  // The star stands for exactly one whole label, whatever its case: "auth" fits, "a.b" is two
  // labels and the bare "svc.localhost" has none to give.
  EXPECT_EQ(verdict(wildcard, "auth.svc.localhost"), TrustRefusal::None);
  EXPECT_EQ(verdict(wildcard, "AUTH.Svc.Localhost"), TrustRefusal::None);
  EXPECT_EQ(verdict(wildcard, "a.b.svc.localhost"), TrustRefusal::WrongName);
  EXPECT_EQ(verdict(wildcard, "svc.localhost"), TrustRefusal::WrongName);
  // "foo" would fit "f*" if a star could stand for part of a label; such a name matches nothing
  // here.
  EXPECT_EQ(verdict(partial, "foo.svc.localhost"), TrustRefusal::WrongName);
}

TEST(VelkorandTrustTest, MessagesOfEveryVerdict) {
  const std::vector<std::pair<TrustRefusal, std::string>> cases = {
      {TrustRefusal::None, ""},
      {TrustRefusal::NoRoot, "there is no Velkorand root CA to check the certificate for h.test against"},
      {TrustRefusal::IpAddress,
       "the certificate for h.test can't be trusted: the client trusts a Velkorand server only by its DNS name, "
       "never by IP address"},
      {TrustRefusal::Untrusted, "the certificate for h.test doesn't chain to the Velkorand root CA"},
      {TrustRefusal::Expired, "a certificate in h.test's chain is expired or not yet valid"},
      {TrustRefusal::NoConstrainedIntermediate,
       "the certificate for h.test isn't issued through a name-constrained intermediate of the Velkorand root CA"},
      {TrustRefusal::NameConstraints, "the certificate for h.test names a host its CA may not issue for"},
      {TrustRefusal::NotForServerAuth, "the certificate for h.test isn't for server authentication"},
      {TrustRefusal::WrongName, "the certificate isn't for h.test"},
      {TrustRefusal::Invalid, "the certificate for h.test was refused: PartialChain"},
  };
  for (const auto& [refusal, message] : cases) {
    // The detail "PartialChain" is passed for each refusal but appears only in the text for
    // Invalid.
    EXPECT_EQ(VelkorandTrust::Message(refusal, "h.test", "PartialChain"), message) << TrustRefusalName(refusal);
  }
  EXPECT_EQ(TrustRefusalName(TrustRefusal::NoConstrainedIntermediate), "NoConstrainedIntermediate");
  // Pins the number as well as the name: a refusal inserted before Invalid would shift it and fail
  // here.
  EXPECT_EQ(static_cast<int>(TrustRefusal::Invalid), 9);
}

TEST(VelkorandTrustTest, ClassifyOrdersTheFlagsAndInvalidNamesThem) {
  using namespace ChainStatus;
  // When several flags are set, the first matching group wins: a broken chain or signature, then
  // the dates, then the name constraints. Here PartialChain outranks NotTimeValid, so the answer
  // is Untrusted, not Expired.
  EXPECT_EQ(VelkorandTrust::Classify(PartialChain | NotTimeValid, 1, 1).Refusal, TrustRefusal::Untrusted);
  EXPECT_EQ(VelkorandTrust::Classify(NotSignatureValid, 3, 2).Refusal, TrustRefusal::Untrusted);
  EXPECT_EQ(VelkorandTrust::Classify(NotTimeValid | HasExcludedNameConstraint, 3, 2).Refusal, TrustRefusal::Expired);
  EXPECT_EQ(VelkorandTrust::Classify(HasNotPermittedNameConstraint | InvalidBasicConstraints, 3, 2).Refusal,
            TrustRefusal::NameConstraints);
  // Flags outside those groups end as Invalid, with their names joined by a comma so that the
  // message still tells the cause.
  EXPECT_EQ(VelkorandTrust::Classify(InvalidBasicConstraints | HasWeakSignature, 3, 2),
            (ChainVerdict{TrustRefusal::Invalid, "InvalidBasicConstraints, HasWeakSignature"}));
  // With no flag to name, the detail falls back to the two counts: the second argument is the
  // chain's elements, the third the certificates sent.
  EXPECT_EQ(VelkorandTrust::Classify(0, 2, 3),
            (ChainVerdict{TrustRefusal::Invalid,
                          "the chain builder refused it without a reason (2 elements; the server sent 3 certificates)"}));
}

TEST(VelkorandTrustTest, IntermediateThatIsNoCaIsInvalidWithItsFlag) {
  const TestPki pki = TestPki::Standard();
  // A leaf certificate used as if it were an intermediate.
  CertProfile profile = CertProfile::Leaf("issuer.localhost");
  profile.CommonName = "Not A CA";
  // The constraint names localhost, so the refusal can't be blamed on a missing constraint; what
  // remains wrong is that the issuer is no CA.
  profile.NameConstraints = tests::NameConstraintProfile{true, {"localhost"}, {}, {}};
  const TestCertificate notCa = pki.RootCert.Issue(profile);
  const TestCertificate leaf = notCa.Issue(CertProfile::Leaf("localhost"));
  const TrustVerdict verdict = VelkorandTrust::Verify(Of(pki.RootCert), Of(leaf), {Of(leaf), Of(notCa)}, "localhost",
                                                      Clock::now());
  EXPECT_EQ(verdict.Refusal, TrustRefusal::Invalid);
  EXPECT_EQ(verdict.Message, "the certificate for localhost was refused: InvalidBasicConstraints");
}

TEST(VelkorandTrustTest, ValidAtIncludesBothEnds) {
  // Certificate times hold whole seconds. With a start of 12:00:00.7 the stored end would be
  // 13:00:00, and the check at start plus one hour would fall after it.
  const auto start = std::chrono::time_point_cast<std::chrono::seconds>(Clock::now());
  CertProfile profile = CertProfile::Leaf("localhost");
  profile.NotBefore = start;
  profile.NotAfter = start + std::chrono::hours(1);
  const TestCertificate leaf = TestPki::Standard().IntermediateCert.Issue(profile);
  EXPECT_FALSE(VelkorandTrust::ValidAt(Of(leaf), start - std::chrono::seconds(1)));
  EXPECT_TRUE(VelkorandTrust::ValidAt(Of(leaf), start));
  EXPECT_TRUE(VelkorandTrust::ValidAt(Of(leaf), start + std::chrono::hours(1)));
  // One millisecond past the end is already refused, so the time must not be cut down to seconds
  // before the comparison.
  EXPECT_FALSE(VelkorandTrust::ValidAt(Of(leaf), start + std::chrono::hours(1) + std::chrono::milliseconds(1)));
}

TEST(VelkorandTrustTest, PermitsDnsNamesReadsThePermittedSubtrees) {
  using Bytes = std::vector<std::uint8_t>;
  // SEQUENCE { [0] { GeneralSubtree { [2] "a.test" } } }
  const Bytes dns = {0x30, 0x0c, 0xa0, 0x0a, 0x30, 0x08, 0x82, 0x06, 'a', '.', 't', 'e', 's', 't'};
  // An empty dNSName subtree matches every host and so restricts nothing. It must not count as a
  // permitted name, not even beside a real one as in dnsThenEmpty.
  const Bytes emptyDns = {0x30, 0x06, 0xa0, 0x04, 0x30, 0x02, 0x82, 0x00};
  // Tag 0x87 is an iPAddress, here four address octets and four mask octets. It says nothing about
  // DNS names, so alone it isn't enough.
  const Bytes ipOnly = {0x30, 0x0e, 0xa0, 0x0c, 0x30, 0x0a, 0x87, 0x08, 127, 0, 0, 0, 255, 0, 0, 0};
  const Bytes ipThenDns = {0x30, 0x18, 0xa0, 0x16, 0x30, 0x0a, 0x87, 0x08, 127, 0, 0, 0, 255, 0,
                           0,    0,    0x30, 0x08, 0x82, 0x06, 'a',  '.',  't', 'e', 's', 't'};
  const Bytes dnsThenEmpty = {0x30, 0x10, 0xa0, 0x0e, 0x30, 0x08, 0x82, 0x06, 'a',
                              '.',  't',  'e',  's',  't',  0x30, 0x02, 0x82, 0x00};
  // Differs from the dns value only in the tag 0xa1, the excluded list: forbidding some names
  // permits none in particular.
  const Bytes excludedOnly = {0x30, 0x0c, 0xa1, 0x0a, 0x30, 0x08, 0x82, 0x06, 'a', '.', 't', 'e', 's', 't'};
  Bytes trailing = dns;
  trailing.push_back(0x00);
  // The outer length still says 12, but only 11 octets follow it.
  const Bytes truncated(dns.begin(), dns.end() - 1);
  // Length 0x80 means "until two zero octets", which BER allows and DER doesn't.
  const Bytes indefinite = {0x30, 0x80, 0xa0, 0x0a, 0x30, 0x08, 0x82, 0x06, 'a', '.', 't', 'e', 's', 't', 0, 0};
  const Bytes emptyPermitted = {0x30, 0x02, 0xa0, 0x00};
  // A 145-character name needs long-form lengths; DER allows only their shortest form, so the
  // same value with a two-octet outer length (first octet zero) is BER, not DER.
  Bytes longName = {0x30, 0x81, 0x9a, 0xa0, 0x81, 0x97, 0x30, 0x81, 0x94, 0x82, 0x81, 0x91};
  // The lengths nest from the inside: 145 is 0x91, three header octets make 148 (0x94), three more
  // 151 (0x97), and three more 154 (0x9a).
  longName.insert(longName.end(), 145, 'a');
  Bytes paddedLength = longName;
  paddedLength[1] = 0x82;
  // The header now reads 30 82 00 9a: still 154, but written with one octet more than needed.
  paddedLength.insert(paddedLength.begin() + 2, 0x00);
  // A dNSName is an IA5String: a byte above 0x7f makes the value malformed, whatever else it permits.
  const Bytes dnsThenNonAscii = {0x30, 0x11, 0xa0, 0x0f, 0x30, 0x08, 0x82, 0x06, 'a', '.',
                                 't',  'e',  's',  't',  0x30, 0x03, 0x82, 0x01, 0xe4};

  EXPECT_TRUE(VelkorandTrust::PermitsDnsNames(dns));
  EXPECT_TRUE(VelkorandTrust::PermitsDnsNames(ipThenDns));
  EXPECT_FALSE(VelkorandTrust::PermitsDnsNames(emptyDns));
  EXPECT_FALSE(VelkorandTrust::PermitsDnsNames(dnsThenEmpty));
  EXPECT_FALSE(VelkorandTrust::PermitsDnsNames(ipOnly));
  EXPECT_FALSE(VelkorandTrust::PermitsDnsNames(excludedOnly));
  EXPECT_FALSE(VelkorandTrust::PermitsDnsNames(trailing));
  EXPECT_FALSE(VelkorandTrust::PermitsDnsNames(truncated));
  EXPECT_FALSE(VelkorandTrust::PermitsDnsNames(indefinite));
  EXPECT_FALSE(VelkorandTrust::PermitsDnsNames(emptyPermitted));
  EXPECT_TRUE(VelkorandTrust::PermitsDnsNames(longName));
  EXPECT_FALSE(VelkorandTrust::PermitsDnsNames(paddedLength));
  EXPECT_FALSE(VelkorandTrust::PermitsDnsNames(dnsThenNonAscii));
  // Empty input is answered with false, like a malformed value.
  EXPECT_FALSE(VelkorandTrust::PermitsDnsNames({}));
}

TEST(VelkorandTrustTest, IpAddressInEveryFormTheResolverDials) {
  for (const std::string host : {"127.0.0.1", "2130706433", "127.1", "0x7f.0.0.1", "::1", "[::1]", "fe80::1%eth0",
                                 "::ffff:127.0.0.1", "10.0.0.300x"}) {
    EXPECT_EQ(VelkorandTrust::IsIpAddress(host), host != "10.0.0.300x") << host;
  }
  // Digits at the start don't make an address, and brackets count only around an IPv6 one.
  for (const std::string host : {"localhost", "auth.velkorand.test", "", "1.2.3.4.example", "[localhost]"}) {
    EXPECT_FALSE(VelkorandTrust::IsIpAddress(host)) << host;
  }
}

TEST(DownloadsTrustTest, AcceptsEitherCheckAndJoinsBothReasons) {
  const TestPki pki = TestPki::Standard();
  const auto root = std::optional<Certificate>(Of(pki.RootCert));
  const auto leaf = std::optional<Certificate>(Of(pki.LeafCert));
  const std::vector<Certificate> sent = {Of(pki.IntermediateCert)};
  const auto now = Clock::now();
  // A missing leaf is refused first, although the operating system reported no error.
  EXPECT_EQ(DownloadsTrust::Check(root, std::nullopt, sent, "localhost", now, PolicyErrors::None),
            (DownloadsVerdict{false, "none sent"}));
  // The own root accepts the chain, which outweighs the operating system's chain error; the next
  // check is the reverse, with no root but a clean system result.
  EXPECT_TRUE(DownloadsTrust::Check(root, leaf, sent, "localhost", now, PolicyErrors::RemoteCertificateChainErrors)
                  .Accepted);
  EXPECT_TRUE(DownloadsTrust::Check(std::nullopt, leaf, sent, "localhost", now, PolicyErrors::None).Accepted);
  // Only when both checks fail is the download refused, and then the message gives both reasons so
  // that neither is lost.
  EXPECT_EQ(DownloadsTrust::Check(std::nullopt, leaf, sent, "localhost", now,
                                  PolicyErrors::RemoteCertificateNameMismatch | PolicyErrors::RemoteCertificateChainErrors),
            (DownloadsVerdict{false,
                              "there is no Velkorand root CA to check the certificate for localhost against, and the "
                              "operating system's check reported RemoteCertificateNameMismatch, "
                              "RemoteCertificateChainErrors"}));
  EXPECT_EQ(DownloadsTrust::Names(PolicyErrors::RemoteCertificateNotAvailable), "RemoteCertificateNotAvailable");
}

TEST(PlatformHandlerTest, SentChainIsTheUntrustedListThenTheChain) {
  EXPECT_TRUE(PlatformHandler::SentChain(nullptr).empty());
  const TestPki pki = TestPki::Standard();
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, pki.RootCert.Cert());
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  // Pushing takes no reference: the certificates still belong to pki. That is why the stack is
  // later released with sk_X509_free, which leaves its elements alone.
  sk_X509_push(untrusted, pki.LeafCert.Cert());
  sk_X509_push(untrusted, pki.IntermediateCert.Cert());
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, pki.LeafCert.Cert(), untrusted);
  // Before verification the context has no built chain, so only the untrusted list is answered, in
  // the order it was pushed.
  const auto before = PlatformHandler::SentChain(ctx);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_TRUE(before[0] == Of(pki.LeafCert));
  EXPECT_TRUE(before[1] == Of(pki.IntermediateCert));
  ASSERT_EQ(X509_verify_cert(ctx), 1);
  // Duplicates are kept: leaf and intermediate appear in both parts, giving 2 + 3 = 5.
  EXPECT_EQ(PlatformHandler::SentChain(ctx).size(), 5u);  // the two sent, then leaf, intermediate, root
  // The context uses the store and the stack without owning them, so it is freed before both.
  X509_STORE_CTX_free(ctx);
  sk_X509_free(untrusted);
  X509_STORE_free(store);
}

}  // namespace
}  // namespace velkorand::client::core::networking
