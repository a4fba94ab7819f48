// The handlers' certificate checks over real TLS handshakes against a loopback server.
#include "launcher/core/net/AccountHttp.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <openssl/x509.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "client/core/networking/CertificateRefusedException.h"
#include "tests/support/LogLines.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestHttpsServer.h"
#include "tests/support/TestHttpsServerClient.h"
#include "tests/support/TestPki.h"

namespace velkorand::launcher::core::net {
namespace {

using client::core::networking::CertificateRefusedException;
using client::core::networking::RootReading;
using client::core::networking::VelkorandRoot;
using tests::CertProfile;
using tests::LogLines;
using tests::ScriptedAnswer;
using tests::ServedChain;
using tests::TestCertificate;
using tests::TestHttpsServer;
using tests::TestPki;

using Clock = std::chrono::system_clock;

RootReading RootOf(const TestCertificate& root) { return VelkorandRoot::Read(root.Pem()); }

// A whole second, so that certificate times (kept to the second) can equal it exactly.
Clock::time_point WholeSecond(Clock::time_point time) {
  return std::chrono::time_point_cast<std::chrono::seconds>(time);
}

// A null cause, another exception type or another message gives false. The expected message is
// fixed and carries no reason, so the tests look for the reason in the log lines.
bool IsCertificateRefusal(const std::exception_ptr& cause) {
  if (!cause) return false;
  try {
    std::rethrow_exception(cause);
  } catch (const CertificateRefusedException& refused) {
    return std::string(refused.what()) == "The server's certificate was refused.";
  } catch (...) {
    return false;
  }
}

// Installs one answer for whatever is requested and returns the same server. A refused client
// should not get this far, which is why tests also check that Requests() is empty.
TestHttpsServer& Serving(TestHttpsServer& server) {
  server.OnAny([](const tests::RecordedRequest&) { return ScriptedAnswer::Text(200, "hello"); });
  return server;
}

// One handshake scenario: what the server presents, the host the client dials and the reason
// expected in the log. A case that gives just a name and a chain expects success on localhost.
struct ChainCase {
  // Becomes part of the googletest name, so it must be unique and made of letters, digits or
  // underscores.
  std::string name;
  // Builds what the server presents from a fresh standard PKI.
  std::function<ServedChain(const TestPki&)> chain;
  std::string host = "localhost";
  std::string refusal = "";  // "" for accepted
};

// Without this, googletest would fall back to dumping the struct's bytes.
void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

// A case changes the leaf, the intermediate or the dialled host and names the one reason expected.
// Chains are functions rather than finished values, so the PKI passed in is the one whose root the
// test then gives to the handler.
std::vector<ChainCase> PrivateChainCases() {
  // Issues an intermediate with the given constraints from the trusted root, then a localhost leaf
  // from it. In the braces the cases pass, the critical flag comes first, then DNS names, then
  // address ranges. The intermediate is served beside the leaf because the client needs it to
  // reach the root.
  const auto intermediateWith = [](const TestPki& pki, tests::NameConstraintProfile constraints) {
    CertProfile profile = CertProfile::Intermediate("Odd Services CA");
    profile.NameConstraints = std::move(constraints);
    TestCertificate intermediate = pki.RootCert.Issue(profile);
    return ServedChain{intermediate.Issue(CertProfile::Leaf("localhost")), {intermediate}};
  };
  // Keeps the standard intermediate and alters the leaf alone, so a refusal comes from the leaf.
  // The change is made before issuing because the signature covers the whole profile.
  const auto leafWith = [](const TestPki& pki, const std::function<void(CertProfile&)>& change) {
    CertProfile profile = CertProfile::Leaf("localhost");
    change(profile);
    return ServedChain{pki.IntermediateCert.Issue(profile), {pki.IntermediateCert}};
  };
  return {
      {"GoodChain", [](const TestPki& pki) { return pki.Served(); }},
      {"MissingIntermediate", [](const TestPki& pki) { return ServedChain{pki.LeafCert, {}}; }, "localhost",
       "Untrusted"},
      {"LeafFromRoot",
       [](const TestPki& pki) { return ServedChain{pki.RootCert.Issue(CertProfile::Leaf("localhost")), {}}; },
       "localhost", "NoConstrainedIntermediate"},
      {"NonCriticalConstraints",
       [=](const TestPki& pki) { return intermediateWith(pki, {false, {"localhost"}, {}, {}}); }, "localhost",
       "NoConstrainedIntermediate"},
      {"IpOnlyConstraints",
       [=](const TestPki& pki) { return intermediateWith(pki, {true, {}, {"127.0.0.0/8"}, {}}); }, "localhost",
       "NoConstrainedIntermediate"},
      {"EmptyDnsConstraint", [=](const TestPki& pki) { return intermediateWith(pki, {true, {""}, {}, {}}); },
       "localhost", "NoConstrainedIntermediate"},
      {"NonAsciiDnsConstraint",
       [=](const TestPki& pki) { return intermediateWith(pki, {true, {"localhost", "b\xc3\xa4" "d.test"}, {}, {}}); },
       "localhost", "NoConstrainedIntermediate"},
      {"UnconstrainedIntermediate",
       [](const TestPki& pki) {
         CertProfile profile = CertProfile::Intermediate("Loose Services CA");
         // Removes the constraints altogether, unlike EmptyDnsConstraint, where they are there but
         // hold an empty name.
         profile.NameConstraints.reset();
         TestCertificate intermediate = pki.RootCert.Issue(profile);
         return ServedChain{intermediate.Issue(CertProfile::Leaf("localhost")), {intermediate}};
       },
       "localhost", "NoConstrainedIntermediate"},
      {"HostOutsideConstraints",
       [=](const TestPki& pki) { return intermediateWith(pki, {true, {"example.test"}, {}, {}}); }, "localhost",
       "NameConstraints"},
      {"NoExtendedKeyUsage",
       [=](const TestPki& pki) { return leafWith(pki, [](CertProfile& profile) { profile.ExtendedKeyUsages.reset(); }); },
       "localhost", "NotForServerAuth"},
      {"ClientAuthOnly",
       [=](const TestPki& pki) {
         // This is the standard OID for client authentication; the one for server authentication
         // ends in .1. The case before it shows that a leaf without the extension is refused for
         // the same reason.
         return leafWith(pki, [](CertProfile& profile) { profile.ExtendedKeyUsages = {{"1.3.6.1.5.5.7.3.2"}}; });
       },
       "localhost", "NotForServerAuth"},
      {"WrongName",
       [=](const TestPki& pki) {
         // The expected reason is WrongName, not NameConstraints, so this name has to stay within
         // what the standard intermediate permits.
         return leafWith(pki, [](CertProfile& profile) { profile.DnsNames = {"other.localhost"}; });
       },
       "localhost", "WrongName"},
      {"CommonNameOnly",
       [=](const TestPki& pki) { return leafWith(pki, [](CertProfile& profile) { profile.DnsNames.clear(); }); },
       "localhost", "WrongName"},
      {"NotYetValid",
       [=](const TestPki& pki) {
         // A leaf that isn't valid yet is reported as Expired too: one reason covers both ends of
         // the period. An hour ahead leaves ample time for the test to run.
         return leafWith(pki, [](CertProfile& profile) { profile.NotBefore = Clock::now() + std::chrono::hours(1); });
       },
       "localhost", "Expired"},
      {"ExpiredIntermediate",
       [](const TestPki& pki) {
         CertProfile profile = CertProfile::Intermediate("Old Services CA");
         // The whole period lies in the past while the leaf keeps its default dates, so the case
         // shows that dates are checked above the leaf as well.
         profile.NotBefore = Clock::now() - std::chrono::hours(48);
         profile.NotAfter = Clock::now() - std::chrono::hours(24);
         TestCertificate intermediate = pki.RootCert.Issue(profile);
         return ServedChain{intermediate.Issue(CertProfile::Leaf("localhost")), {intermediate}};
       },
       "localhost", "Expired"},
      {"SelfSignedLeaf",
       [](const TestPki&) {
         // A self-signed certificate takes the leaf's place. It is made for localhost, but nothing
         // links it to the trusted root.
         TestCertificate alone = TestPki::Root("localhost");
         return ServedChain{alone, {}};
       },
       "localhost", "Untrusted"},
      {"OtherRoot",
       [](const TestPki&) { return TestPki::Standard().Served(); }, "localhost", "Untrusted"},
      {"DialledByIpv4", [](const TestPki& pki) { return pki.Served(); }, "127.0.0.1", "IpAddress"},
      {"DialledByNumber", [](const TestPki& pki) { return pki.Served(); }, "2130706433", "IpAddress"},
      {"DialledByIpv6", [](const TestPki& pki) { return pki.Served(); }, "[::1]", "IpAddress"},
  };
}

class PrivateChainTest : public testing::TestWithParam<ChainCase> {};

TEST_P(PrivateChainTest, HandshakeAnswersTheCheck) {
  const ChainCase& c = GetParam();
  const TestPki pki = TestPki::Standard();
  TestHttpsServer server(c.chain(pki));
  // HasIpv6 is asked of the server object, so the skip has to come after its construction. Without
  // an IPv6 loopback the case would fail for a reason that has nothing to do with certificates.
  if (c.host == "[::1]" && !server.HasIpv6()) GTEST_SKIP() << "no IPv6 loopback here";
  Serving(server);
  // Both rounds meet the same server but have their own log and handler, so a refusal must leave
  // exactly one line, and its tag must be the one passed in.
  for (const std::string tag : {"ACCOUNT", "STATUS"}) {
    LogLines log;
    auto handler = AccountHttp::Handler(log.Sink(), tag, {.Root = RootOf(pki.RootCert)});
    const auto got = tests::Fetch(*handler, tests::Get(server.Url("/api/v1/ping", c.host)));
    if (c.refusal.empty()) {
      EXPECT_EQ(got.Result.Failure, HttpFailure::None) << got.Result.Message;
      EXPECT_EQ(got.Result.Head.Status, 200);
      EXPECT_EQ(got.Body, "hello");
      EXPECT_TRUE(log.Lines().empty());
    } else {
      EXPECT_EQ(got.Result.Failure, HttpFailure::CertificateRefused) << got.Result.Message;
      // The refusal has to come during the handshake, before there is a response to read.
      EXPECT_FALSE(got.Result.HeadArrived);
      EXPECT_TRUE(IsCertificateRefusal(got.Result.Cause));
      EXPECT_EQ(log.Lines(), std::vector<std::string>{"[" + tag + "] certificate refused: " + c.refusal});
    }
  }
  if (!c.refusal.empty()) {
    EXPECT_TRUE(server.Requests().empty());
    // The server notices the broken handshake in its own time, so this waits for the count instead
    // of reading it at once.
    EXPECT_TRUE(server.WaitForFailedHandshakes(1)) << server.FailedHandshakes();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PrivateChainTest, testing::ValuesIn(PrivateChainCases()),
                         [](const auto& info) { return info.param.name; });

TEST(AccountHttpTest, ValidityIncludesBothEndsOnTheCheckClock) {
  const TestPki pki = TestPki::Standard();
  const Clock::time_point notAfter = WholeSecond(Clock::now()) + std::chrono::hours(2);
  CertProfile profile = CertProfile::Leaf("localhost");
  profile.NotAfter = notAfter;
  TestHttpsServer server(ServedChain{pki.IntermediateCert.Issue(profile), {pki.IntermediateCert}});
  Serving(server);

  struct Moment {
    Clock::time_point now;
    bool accepted;
  };
  // The end itself still counts as valid and one second later doesn't. The real clock is about two
  // hours before the end throughout, so the refusal can come only from the injected Now.
  for (const Moment moment : {Moment{notAfter, true}, Moment{notAfter + std::chrono::seconds(1), false},
                              Moment{notAfter - std::chrono::seconds(1), true}}) {
    LogLines log;
    // The clock copies the moment, so the handler keeps no reference to the loop variable.
    auto handler = AccountHttp::Handler(log.Sink(), "ACCOUNT",
                                        {.Root = RootOf(pki.RootCert), .Now = [t = moment.now] { return t; }});
    const auto got = tests::Fetch(*handler, tests::Get(server.Url("/")));
    if (moment.accepted) {
      EXPECT_EQ(got.Result.Failure, HttpFailure::None);
      EXPECT_TRUE(log.Lines().empty());
    } else {
      EXPECT_EQ(got.Result.Failure, HttpFailure::CertificateRefused);
      EXPECT_EQ(log.Lines(), std::vector<std::string>{"[ACCOUNT] certificate refused: Expired"});
    }
  }
}

// The leaf re-signed by its issuer with validity ends written as certificate times, so that ends
// far outside the system clock's range (the "no well-defined expiry" 99991231235959Z) can be served.
TestCertificate WithValidity(const TestCertificate& leaf, const TestCertificate& issuer, const char* notBefore,
                             const char* notAfter) {
  // Works on a copy so that the PKI's own leaf keeps its dates.
  std::shared_ptr<X509> cert(X509_dup(leaf.Cert()), X509_free);
  // The dates go in before signing, because the signature covers them. The setters return 1 on
  // success, but X509_sign returns the signature's length, so zero or less is its failure.
  if (!cert || ASN1_TIME_set_string_X509(X509_getm_notBefore(cert.get()), notBefore) != 1 ||
      ASN1_TIME_set_string_X509(X509_getm_notAfter(cert.get()), notAfter) != 1 ||
      X509_sign(cert.get(), issuer.Key(), EVP_sha256()) <= 0) {
    throw std::runtime_error("the leaf could not be re-signed");
  }
  // The copy still carries the leaf's public key, so it is paired with the same private key. The
  // extra reference is the one EVP_PKEY_free gives back later; without it the key would be
  // released once too often.
  EVP_PKEY_up_ref(leaf.Key());
  return TestCertificate(cert, std::shared_ptr<EVP_PKEY>(leaf.Key(), EVP_PKEY_free));
}

TEST(AccountHttpTest, ValidityEndsFarFromTodayAreCompared) {
  const TestPki pki = TestPki::Standard();
  struct Case {
    const char* notBefore;
    const char* notAfter;
    std::string line;  // "" for accepted
  };
  // A 64-bit nanosecond clock reaches roughly from 1677 to 2262, so the years 1500, 9000 and 9999
  // would overflow it if converted. The first two periods contain the present and pass. The third
  // ended in 1501 and the fourth starts in 9000, and both are reported as Expired.
  const std::vector<Case> cases = {
      {"20000101000000Z", "99991231235959Z", ""},
      {"15000101000000Z", "99991231235959Z", ""},
      {"15000101000000Z", "15010101000000Z", "[ACCOUNT] certificate refused: Expired"},
      {"90000101000000Z", "99991231235959Z", "[ACCOUNT] certificate refused: Expired"},
  };
  for (const Case& c : cases) {
    TestHttpsServer server(
        ServedChain{WithValidity(pki.LeafCert, pki.IntermediateCert, c.notBefore, c.notAfter), {pki.IntermediateCert}});
    Serving(server);
    LogLines log;
    auto handler = AccountHttp::Handler(log.Sink(), "ACCOUNT", {.Root = RootOf(pki.RootCert)});
    const auto got = tests::Fetch(*handler, tests::Get(server.Url("/")));
    const std::string what = std::string(c.notBefore) + " to " + c.notAfter;
    if (c.line.empty()) {
      EXPECT_EQ(got.Result.Failure, HttpFailure::None) << what << ": " << got.Result.Message;
      EXPECT_TRUE(log.Lines().empty()) << what;
    } else {
      EXPECT_EQ(got.Result.Failure, HttpFailure::CertificateRefused) << what;
      EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line}) << what;
    }
  }
}

TEST(AccountHttpTest, NoRootRefusesEveryServer) {
  const TestPki pki = TestPki::Standard();
  TestHttpsServer server(pki.Served());
  Serving(server);
  // A root resource that also carries a private key is no root at all.
  const RootReading unusable = VelkorandRoot::Read(pki.RootCert.Pem() + pki.RootCert.KeyPem());
  // The rest of the test means something only when the reading holds no root. From here on a chain
  // that is otherwise good must be refused, so the handler may not fall back on another root.
  ASSERT_FALSE(unusable.Root);
  LogLines log;
  auto handler = AccountHttp::Handler(log.Sink(), "STATUS", {.Root = unusable});
  const auto got = tests::Fetch(*handler, tests::Get(server.Url("/")));
  EXPECT_EQ(got.Result.Failure, HttpFailure::CertificateRefused);
  EXPECT_TRUE(IsCertificateRefusal(got.Result.Cause));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"[STATUS] certificate refused: no bundled Velkorand root"});
}

TEST(AccountHttpTest, BuiltInRootTrustsTheDevelopmentServerCertificate) {
  // The certificate files served below belong to the development root, so the handshake can't pass
  // in a build that embeds another one.
  if (std::string(VELKORAND_TEST_TRUST_FLAVOUR) != "dev") GTEST_SKIP() << "this build embeds the release root";
  const TestCertificate leaf =
      TestCertificate::FromFiles(tests::TrustFile("localhost.pem"), tests::TrustFile("localhost.key.pem"));
  const TestCertificate intermediate =
      TestCertificate::FromFiles(tests::TrustFile("intermediate.pem"), tests::TrustFile("intermediate.key.pem"));
  TestHttpsServer server(ServedChain{leaf, {intermediate}});
  Serving(server);
  // Checked first so that a built-in root that can't be read shows up here and not as a refused
  // handshake.
  ASSERT_EQ(VelkorandRoot::BuiltIn().Problem, "");
  LogLines log;
  // Without options the handler relies on its built-in root.
  auto handler = AccountHttp::Handler(log.Sink(), "ACCOUNT");
  const auto got = tests::Fetch(*handler, tests::Get(server.Url("/")));
  EXPECT_EQ(got.Result.Failure, HttpFailure::None) << got.Result.Message;
  EXPECT_TRUE(log.Lines().empty());
}

// Gives a test a temporary directory for the PEM file it passes as SystemCaFile, where the root of
// a second PKI plays a publicly trusted authority.
class DownloadsHandlerTest : public testing::Test {
 protected:
  tests::TempHome home;
};

TEST_F(DownloadsHandlerTest, AcceptsThePrivateChainOrWhatTheSystemTrusts) {
  const TestPki ours = TestPki::Standard();
  const TestPki publicAuthority = TestPki::Standard();
  const auto caFile = home.Path("public-ca.pem");
  TestPki::WritePem(caFile, {publicAuthority.RootCert});

  // The first server passes by the given Velkorand root, the second by the CA file. The second
  // fails the private check, but one passing check is enough and nothing is logged.
  for (const TestPki* pki : {&ours, &publicAuthority}) {
    TestHttpsServer server(pki->Served());
    Serving(server);
    LogLines log;
    auto handler = AccountHttp::DownloadsHandler(log.Sink(), {.Root = RootOf(ours.RootCert), .SystemCaFile = caFile});
    const auto got = tests::Fetch(*handler, tests::Get(server.Url("/v1/blobs/x")));
    EXPECT_EQ(got.Result.Failure, HttpFailure::None) << got.Result.Message;
    EXPECT_EQ(got.Body, "hello");
    EXPECT_TRUE(log.Lines().empty());
  }
}

TEST_F(DownloadsHandlerTest, RefusesAServerFailingBothChecksWithBothReasons) {
  const TestPki ours = TestPki::Standard();
  const TestPki publicAuthority = TestPki::Standard();
  const TestPki stranger = TestPki::Standard();
  const auto caFile = home.Path("public-ca.pem");
  TestPki::WritePem(caFile, {publicAuthority.RootCert});

  struct Case {
    ServedChain chain;
    std::string host;
    std::string line;
  };
  // Chains to the root in the CA file, so the name is the one thing the system's check has to
  // report.
  const TestCertificate wrongName = publicAuthority.IntermediateCert.Issue(CertProfile::Leaf("other.localhost"));
  // A refusal line joins the private check's reason with the system's errors. The stranger's chain
  // is unknown to both checks. The last chain would pass privately under localhost, but dialled by
  // address it is refused there, while the system's check finds both a wrong name and a root
  // missing from the CA file.
  const std::vector<Case> cases = {
      {stranger.Served(), "localhost",
       "[DOWNLOADS] certificate refused: the certificate for localhost doesn't chain to the Velkorand root CA, "
       "and the operating system's check reported RemoteCertificateChainErrors"},
      {ServedChain{wrongName, {publicAuthority.IntermediateCert}}, "localhost",
       "[DOWNLOADS] certificate refused: the certificate for localhost doesn't chain to the Velkorand root CA, "
       "and the operating system's check reported RemoteCertificateNameMismatch"},
      {ours.Served(), "127.0.0.1",
       "[DOWNLOADS] certificate refused: the certificate for 127.0.0.1 can't be trusted: the client trusts a "
       "Velkorand server only by its DNS name, never by IP address, and the operating system's check reported "
       "RemoteCertificateNameMismatch, RemoteCertificateChainErrors"},
  };
  for (const Case& c : cases) {
    TestHttpsServer server(c.chain);
    Serving(server);
    LogLines log;
    auto handler = AccountHttp::DownloadsHandler(log.Sink(), {.Root = RootOf(ours.RootCert), .SystemCaFile = caFile});
    const auto got = tests::Fetch(*handler, tests::Get(server.Url("/v1/blobs/x", c.host)));
    EXPECT_EQ(got.Result.Failure, HttpFailure::CertificateRefused);
    EXPECT_TRUE(IsCertificateRefusal(got.Result.Cause));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
    EXPECT_TRUE(server.Requests().empty());
  }
}

TEST_F(DownloadsHandlerTest, ExpiredPublicCertificateIsRefused) {
  const TestPki ours = TestPki::Standard();
  const TestPki publicAuthority = TestPki::Standard();
  const auto caFile = home.Path("public-ca.pem");
  TestPki::WritePem(caFile, {publicAuthority.RootCert});
  CertProfile profile = CertProfile::Leaf("localhost");
  // The chain leads to the CA file's root and the name fits, so the dates alone fail. The system's
  // check reports that as a chain error without mentioning expiry. NotBefore moves back as well,
  // since the period must still start before it ends.
  profile.NotBefore = Clock::now() - std::chrono::hours(48);
  profile.NotAfter = Clock::now() - std::chrono::hours(24);
  TestHttpsServer server(ServedChain{publicAuthority.IntermediateCert.Issue(profile), {publicAuthority.IntermediateCert}});
  Serving(server);
  LogLines log;
  auto handler = AccountHttp::DownloadsHandler(log.Sink(), {.Root = RootOf(ours.RootCert), .SystemCaFile = caFile});
  EXPECT_EQ(tests::Fetch(*handler, tests::Get(server.Url("/"))).Result.Failure, HttpFailure::CertificateRefused);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{
                             "[DOWNLOADS] certificate refused: the certificate for localhost doesn't chain to the "
                             "Velkorand root CA, and the operating system's check reported "
                             "RemoteCertificateChainErrors"});
}

TEST(AccountHttpChecks, NoLeafIsRefusedAsNoneSent) {
  const TestPki pki = TestPki::Standard();
  LogLines log;
  // The check is called directly, with nullopt for the leaf, because the test servers present a
  // certificate in their handshakes. A refusal must both log its line and throw.
  EXPECT_THROW(AccountHttp::CheckPrivate(RootOf(pki.RootCert), std::nullopt, {}, "localhost", Clock::now(), "ACCOUNT",
                                         log.Sink()),
               CertificateRefusedException);
  // The system's errors are passed in here, yet the expected line is just "none sent": a missing
  // leaf takes precedence over the joined reasons.
  EXPECT_THROW(AccountHttp::CheckDownloads(RootOf(pki.RootCert), std::nullopt, {}, "localhost", Clock::now(),
                                           client::core::networking::PolicyErrors::RemoteCertificateNotAvailable,
                                           log.Sink()),
               CertificateRefusedException);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"[ACCOUNT] certificate refused: none sent",
                                                   "[DOWNLOADS] certificate refused: none sent"}));
}

TEST(AccountHttpTest, EachConnectionIsCheckedForTheHostItDialled) {
  const TestPki pki = TestPki::Standard();
  TestHttpsServer server(pki.Served());
  Serving(server);
  LogLines log;
  auto handler = AccountHttp::Handler(log.Sink(), "ACCOUNT", {.Root = RootOf(pki.RootCert)});
  EXPECT_EQ(tests::Fetch(*handler, tests::Get(server.Url("/1"))).Result.Failure, HttpFailure::None);
  EXPECT_EQ(tests::Fetch(*handler, tests::Get(server.Url("/2", "127.0.0.1"))).Result.Failure,
            HttpFailure::CertificateRefused);
  EXPECT_EQ(tests::Fetch(*handler, tests::Get(server.Url("/3"))).Result.Failure, HttpFailure::None);
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"[ACCOUNT] certificate refused: IpAddress"});
  const auto requests = server.Requests();
  // "/2" must be missing: it was refused before the request went out.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Path, "/1");
  EXPECT_EQ(requests[1].Path, "/3");
}

// One TLS 1.2 connection on loopback: the first request is answered under `first`; before the
// answer to the second the server renegotiates, presenting `second`.
class RenegotiatingServer {
 public:
  // The port stays 0 for bind, so the system picks a free one, and getsockname reads it back for
  // Url. The thread starts last because Serve uses the listener at once. A client may connect
  // before the first accept, since the socket is already listening.
  RenegotiatingServer(ServedChain first, ServedChain second) : first_(std::move(first)), second_(std::move(second)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("renegotiating server: no listener");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RenegotiatingServer() {
    // Shutting the listener down makes a blocked accept4 fail, which ends Serve. It is closed
    // after the join so that its number can't be reused while the thread may still accept on it.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  std::string Url(const std::string& path) const { return "https://localhost:" + std::to_string(port_) + path; }
  // Whether the client ended the first connection with a fatal alert (its first handshake had
  // passed, so the alert answers the renegotiation), and whether the renegotiation completed.
  bool ClientAlerted() const { return alerted_; }
  bool Renegotiated() const { return renegotiated_; }

 private:
  // Reads up to the blank line that ends a request's head and drops what it read, including bytes
  // beyond that line. This works because the requests have no body and the client waits for its
  // answer before sending the next. False means that the connection closed or failed.
  static bool ReadHead(SSL* ssl) {
    std::string text;
    char chunk[1024];
    while (text.find("\r\n\r\n") == std::string::npos) {
      const int got = SSL_read(ssl, chunk, sizeof chunk);
      if (got <= 0) return false;
      text.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }
  static bool Present(SSL* ssl, const ServedChain& chain) {
    // The certificate goes in before its key so that the key is checked against the new
    // certificate, not the one from the first handshake.
    if (SSL_use_certificate(ssl, chain.Leaf.Cert()) != 1 || SSL_use_PrivateKey(ssl, chain.Leaf.Key()) != 1) return false;
    // Without this the intermediates of the first chain would be sent along with the second.
    // SSL_add1_chain_cert takes its own reference, so `chain` keeps its certificates.
    SSL_clear_chain_certs(ssl);
    for (const auto& extra : chain.Extra) SSL_add1_chain_cert(ssl, extra.Cert());
    return true;
  }
  void Serve() {
    // Later connections (a client retrying after the renegotiation failed) meet `second` at once.
    for (int number = 0;; ++number) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
      // TLS 1.3 has no renegotiation, so the version is capped at 1.2.
      SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
      // A resumed session skips the certificate message, and `second_` would then not be
      // presented. This option forces a full handshake.
      SSL_CTX_set_options(ctx, SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
      SSL* ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
      if (number == 0) {
        ServeRenegotiating(ssl, fd);
      } else if (Present(ssl, second_)) {
        // The result isn't needed: the connection is closed either way, and the test reads the
        // client's own verdict.
        SSL_accept(ssl);
      }
      // Freeing the SSL object doesn't close the socket, because SSL_set_fd leaves that to the
      // caller; hence the separate close.
      SSL_free(ssl);
      SSL_CTX_free(ctx);
      close(fd);
    }
  }
  // OpenSSL passes an alert with its level in the high byte and its description in the low one:
  // 0x022A is level 2, fatal, with description 42, bad certificate. SSL_CB_READ_ALERT selects
  // alerts received from the client, not those sent.
  static void NoteAlerts(const SSL* ssl, int where, int alert) {
    auto* alerted = static_cast<std::atomic<bool>*>(SSL_get_app_data(ssl));
    if (alerted != nullptr && (where & SSL_CB_READ_ALERT) != 0 && (alert >> 8) == SSL3_AL_FATAL) *alerted = true;
  }
  void ServeRenegotiating(SSL* ssl, int fd) {
    // The callback is static and reaches this object's flag through the app data, so both are in
    // place before the handshake starts.
    SSL_set_app_data(ssl, &alerted_);
    SSL_set_info_callback(ssl, NoteAlerts);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    // A step runs only if the one before it succeeded; otherwise the function returns with
    // `renegotiated_` still false. The second request is read before the new chain goes in, so the
    // client is already waiting for an answer when the hello request arrives.
    if (!Present(ssl, first_) || SSL_accept(ssl) != 1 || !ReadHead(ssl) ||
        SSL_write(ssl, answer.data(), static_cast<int>(answer.size())) <= 0 || !ReadHead(ssl) ||
        !Present(ssl, second_) || SSL_renegotiate(ssl) != 1 || SSL_do_handshake(ssl) != 1) {
      return;
    }
    // The hello request is out; the new handshake runs when the client, reading for its answer,
    // replies. Reading drives it; with nothing more to read it ends on the time-out.
    timeval wait{0, 200 * 1000};
    // Without this limit of 0.2 seconds, a client that accepted the new certificate and waits for
    // its answer would leave SSL_read blocked.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte = 0;
    SSL_read(ssl, &byte, 1);
    // Zero means that no renegotiation is outstanding any more. The second answer goes out just in
    // that case, so a client that accepted the second certificate gets a 200 and the test fails.
    renegotiated_ = SSL_renegotiate_pending(ssl) == 0;
    if (renegotiated_) SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
  }

  ServedChain first_;
  ServedChain second_;
  int listener_ = -1;
  int port_ = 0;
  // Both flags are written on the server's thread and read from the test's, hence atomic.
  std::atomic<bool> alerted_{false};
  std::atomic<bool> renegotiated_{false};
  std::thread thread_;
};

TEST(AccountHttpTest, ACertificateARenegotiationPresentsIsCheckedToo) {
  const TestPki pki = TestPki::Standard();
  // Issued by the same trusted intermediate, so the chain is good and the name alone is wrong.
  const TestCertificate stranger = pki.IntermediateCert.Issue(CertProfile::Leaf("other.localhost"));
  RenegotiatingServer server(pki.Served(), ServedChain{stranger, {pki.IntermediateCert}});
  LogLines log;
  auto handler = AccountHttp::Handler(log.Sink(), "ACCOUNT", {.Root = RootOf(pki.RootCert)});
  const auto first = tests::Fetch(*handler, tests::Get(server.Url("/1")));
  ASSERT_EQ(first.Result.Failure, HttpFailure::None) << first.Result.Message;
  const auto second = tests::Fetch(*handler, tests::Get(server.Url("/2")));
  // These two checks tell the renegotiation from a new connection. The client would report the
  // same refusal on either, but alerts are noted on the first connection alone.
  EXPECT_TRUE(server.ClientAlerted());
  EXPECT_FALSE(server.Renegotiated());
  EXPECT_EQ(second.Result.Failure, HttpFailure::CertificateRefused) << second.Result.Message;
  EXPECT_TRUE(IsCertificateRefusal(second.Result.Cause));
  // One line per refused handshake: the renegotiation, and the fresh connection the client may
  // retry the request on.
  const auto lines = log.Lines();
  // The loop below would pass on an empty log.
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) EXPECT_EQ(line, "[ACCOUNT] certificate refused: WrongName");
}

TEST(AccountHttpTest, HandlersNeverFollowRedirects) {
  LogLines log;
  // Asks the handlers directly, so no server or certificate is needed.
  EXPECT_FALSE(AccountHttp::Handler(log.Sink(), "ACCOUNT")->FollowsRedirects());
  EXPECT_FALSE(AccountHttp::DownloadsHandler(log.Sink())->FollowsRedirects());
}

}  // namespace
}  // namespace velkorand::launcher::core::net
