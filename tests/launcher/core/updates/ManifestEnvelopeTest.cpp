/*
 * Checks how a manifest envelope is decoded and which of its signatures count, using keys made on
 * the spot and the built-in ones. VerifiedPayload reads UTF-8, JSON and base64 first, then looks
 * for one signature that names a trusted key and verifies under it, and returns the payload's
 * bytes without interpreting them. Read stops after the decoding. A signature finds its key by an
 * id computed from the key itself, so the rules for importing keys decide which signatures can
 * count.
 */
#include "launcher/core/updates/ManifestEnvelope.h"

#include <cctype>
#include <cstdio>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "launcher/core/updates/BuiltInKeys.h"
#include "launcher/core/updates/TrustedKey.h"
#include "tests/launcher/core/updates/ManifestTesting.h"
#include "tests/support/ManifestSigner.h"
#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::updates {
namespace {

using tests::ManifestSigner;
using Form = ManifestSigner::Form;
using Prefix = ManifestSigner::Prefix;

const std::string NoTrusted = "no signature by a trusted key verifies: the manifest may have been tampered with";

// Only std::invalid_argument is caught, so an import that fails in another way fails the test. A
// key that is let in gives "imported", which matches none of the expected messages.
std::string InvalidArgumentOf(const std::vector<std::uint8_t>& der) {
  try {
    TrustedKey::FromSubjectPublicKeyInfo(der);
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "imported";
}

// Both primary_ and backup_ are trusted; stranger_ can sign but isn't in trusted_, so its
// signatures stand for those by an unknown key.
class ManifestEnvelopeTest : public ::testing::Test {
 protected:
  std::vector<std::uint8_t> Verified(const std::string& envelope) {
    return ManifestEnvelope::VerifiedPayload(ManifestSigner::Bytes(envelope), trusted_);
  }
  Refusal RefusalOfEnvelope(const std::string& envelope) {
    return RefusalOf([&] { Verified(envelope); });
  }

  const std::string payload_ = R"({"schema":1})";
  ManifestSigner::Key primary_ = ManifestSigner::Generate();
  ManifestSigner::Key backup_ = ManifestSigner::Generate();
  ManifestSigner::Key stranger_ = ManifestSigner::Generate();
  std::vector<TrustedKey> trusted_ = {primary_.Trusted(), backup_.Trusted()};
};

TEST_F(ManifestEnvelopeTest, KeyIdIsTheStartOfTheSubjectPublicKeyInfoDigest) {
  const TrustedKey key = primary_.Trusted();
  // Sixteen hex digits are the first 8 of the 32 bytes of a SHA-256 digest.
  ASSERT_EQ(key.Id.size(), 16u);
  EXPECT_EQ(key.Id, TrustedKey::IdOf(primary_.PublicDer));
  EXPECT_EQ(key.Id.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Checked against the openssl tool's digest of the same bytes.
  tests::TempHome home;
  const auto der = home.Path("key.der");
  tests::WriteFile(der, std::string(primary_.PublicDer.begin(), primary_.PublicDer.end()));
  // With -r the digest comes first on the line, ahead of the file name, so its first 16 characters
  // can be compared as they are; the default form puts a label in front.
  const std::string command = "openssl dgst -sha256 -r " + der.string();
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[128] = {};
  ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
  ::pclose(pipe);
  EXPECT_EQ(std::string(line, 16), key.Id);
}

TEST_F(ManifestEnvelopeTest, KeyImportRefusesAnythingButOneNamedP256Key) {
  // DER states its own length, so the added zero lies beyond the key and could be overlooked; it
  // is refused in words of its own.
  std::vector<std::uint8_t> trailing = primary_.PublicDer;
  trailing.push_back(0);
  EXPECT_EQ(InvalidArgumentOf(trailing), "bytes after the SubjectPublicKeyInfo");
  // The same P-256 key, its curve spelled out instead of named: the parameters travel with it.
  const std::vector<std::uint8_t> spelledOut = ManifestSigner::ExplicitCurveDer(primary_);
  // Makes sure the long form was really produced; otherwise the next check would say nothing about
  // explicit curves.
  EXPECT_GT(spelledOut.size(), primary_.PublicDer.size() + 100);
  EXPECT_EQ(InvalidArgumentOf(spelledOut), "not a P-256 key");
  EXPECT_EQ(InvalidArgumentOf(ManifestSigner::Generate("secp384r1").PublicDer), "not a P-256 key");
  // This curve has 256 bits as well, so the size alone doesn't make a key P-256.
  EXPECT_EQ(InvalidArgumentOf(ManifestSigner::Generate("secp256k1").PublicDer), "not a P-256 key");
  std::vector<std::uint8_t> cut(primary_.PublicDer.begin(), primary_.PublicDer.end() - 1);
  EXPECT_TRUE(InvalidArgumentOf(cut).starts_with("not an EC SubjectPublicKeyInfo: ")) << InvalidArgumentOf(cut);
  EXPECT_TRUE(InvalidArgumentOf({}).starts_with("not an EC SubjectPublicKeyInfo: "));
}

// The id belongs to the key, not to how its point was written down: the same key given with a
// compressed point has the id of its usual form and verifies the same signatures.
TEST_F(ManifestEnvelopeTest, KeyIdIsTheSameForACompressedPoint) {
  const std::vector<std::uint8_t> compressed = ManifestSigner::CompressedPointDer(primary_);
  // An uncompressed P-256 point takes 65 bytes (a marker, x and y), a compressed one 33 (a marker
  // and x). The DER length fields stay one byte each, so the whole shrinks by exactly 32.
  ASSERT_EQ(compressed.size(), primary_.PublicDer.size() - 32);
  const TrustedKey key = TrustedKey::FromSubjectPublicKeyInfo(compressed);
  // A digest of the compressed bytes as given would differ, so the id has to be taken from the
  // uncompressed form, whichever form was imported.
  EXPECT_EQ(key.Id, primary_.Id);
  EXPECT_EQ(key, primary_.Trusted());
  const std::vector<TrustedKey> trusted = {key};
  EXPECT_EQ(ManifestEnvelope::VerifiedPayload(
                ManifestSigner::Bytes(ManifestSigner::SignedEnvelope(payload_, {primary_})), trusted),
            ManifestSigner::Bytes(payload_));
}

TEST_F(ManifestEnvelopeTest, KeyImportRefusesOtherKeyTypes) {
  EVP_PKEY* ed = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  ASSERT_NE(ed, nullptr);
  // i2d_PUBKEY allocates the buffer itself when it finds a null pointer here. The bytes are copied
  // into the vector before OPENSSL_free, which is the release that buffer needs.
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(ed, &der);
  const std::vector<std::uint8_t> bytes(der, der + length);
  OPENSSL_free(der);
  EVP_PKEY_free(ed);
  EXPECT_EQ(InvalidArgumentOf(bytes), "not an EC SubjectPublicKeyInfo: the key is of the type ED25519");
}

TEST_F(ManifestEnvelopeTest, OnlyNamedP256CurvesCount) {
  EXPECT_TRUE(TrustedKey::IsP256({true, "1.2.840.10045.3.1.7", ""}));
  for (const char* name : {"nistP256", "ECDSA_P256", "prime256v1", "secp256r1"}) {
    EXPECT_TRUE(TrustedKey::IsP256({true, "", name})) << name;
  }
  // The first value has to be true: with false, even a right identifier and a right name don't
  // count.
  EXPECT_FALSE(TrustedKey::IsP256({false, "1.2.840.10045.3.1.7", "prime256v1"}));
  EXPECT_FALSE(TrustedKey::IsP256({true, "1.3.132.0.34", "secp384r1"}));
  // Names are matched by exact case: nistP256 passes above, NISTP256 doesn't.
  EXPECT_FALSE(TrustedKey::IsP256({true, "", "NISTP256"}));
}

TEST_F(ManifestEnvelopeTest, TheBuiltInKeysAreTheBuildsTwoManifestKeys) {
  const std::vector<TrustedKey> release = BuiltInKeys::Release();
  ASSERT_EQ(release.size(), 2u);
  EXPECT_EQ(release[0].Id, ManifestSigner::DevPrimary().Id);
  EXPECT_EQ(release[1].Id, ManifestSigner::DevBackup().Id);
  EXPECT_NE(release[0].Id, release[1].Id);
  EXPECT_EQ(BuiltInKeys::Primary(), release[0]);
  EXPECT_EQ(BuiltInKeys::Backup(), release[1]);
  // Signed with the development private keys, the built-in keys verify.
  for (const ManifestSigner::Key& key : {ManifestSigner::DevPrimary(), ManifestSigner::DevBackup()}) {
    const std::string envelope = ManifestSigner::SignedEnvelope(payload_, {key});
    EXPECT_EQ(ManifestEnvelope::VerifiedPayload(ManifestSigner::Bytes(envelope), release),
              ManifestSigner::Bytes(payload_));
  }
}

TEST_F(ManifestEnvelopeTest, OneValidSignatureByEitherKeySuffices) {
  EXPECT_EQ(Verified(ManifestSigner::SignedEnvelope(payload_, {primary_})), ManifestSigner::Bytes(payload_));
  EXPECT_EQ(Verified(ManifestSigner::SignedEnvelope(payload_, {backup_})), ManifestSigner::Bytes(payload_));
  EXPECT_EQ(Verified(ManifestSigner::SignedEnvelope(payload_, {stranger_, backup_})), ManifestSigner::Bytes(payload_));
  // Verified against only the backup key, in a list of one.
  const std::vector<TrustedKey> backupOnly = {backup_.Trusted()};
  EXPECT_EQ(ManifestEnvelope::VerifiedPayload(
                ManifestSigner::Bytes(ManifestSigner::SignedEnvelope(payload_, {backup_})), backupOnly),
            ManifestSigner::Bytes(payload_));
}

TEST_F(ManifestEnvelopeTest, SkipsSignaturesThatCannotVerifyAndUsesALaterOne) {
  // The raw form is r and s one after the other, 32 bytes each. The flip in byte 10 below changes
  // r and leaves the length at 64, so that signature fails in the arithmetic, not on its size.
  std::vector<std::uint8_t> rs = ManifestSigner::Sign(primary_, payload_);
  const std::vector<std::uint8_t> shorter(rs.begin(), rs.end() - 1);
  std::vector<std::uint8_t> longer = rs;
  longer.push_back(0);
  std::vector<std::uint8_t> flipped = rs;
  flipped[10] ^= 0x01;
  // Each entry fails for its own reason and none of them stops the search. The last one shows that
  // the key is picked by the id given: the signature is primary_'s and would verify under that
  // key, but the id says stranger_, and the trusted keys aren't tried in turn.
  const std::vector<ManifestSigner::Signature> skipped = {
      ManifestSigner::SignatureBy(stranger_, payload_),                                    // unknown key id
      {primary_.Id, ManifestSigner::Base64(shorter)},                                      // 63 bytes
      {primary_.Id, ManifestSigner::Base64(longer)},                                       // 65 bytes
      {primary_.Id, ManifestSigner::Base64(ManifestSigner::Sign(primary_, payload_, Form::Der))},  // DER form
      {primary_.Id, ManifestSigner::Base64(flipped)},                                      // wrong value
      {primary_.Id, ManifestSigner::Base64(std::vector<std::uint8_t>(64, 0))},             // r = s = 0
      {stranger_.Id, ManifestSigner::SignatureBy(primary_, payload_).Sig},                 // right sig, wrong id
  };
  EXPECT_EQ(RefusalOfEnvelope(ManifestSigner::Envelope(payload_, skipped)),
            Refused(ManifestRefusal::NoTrustedSignature, NoTrusted));
  // Seven skipped signatures and one valid make 8, the most an envelope may hold, so another row
  // above would turn this case into a refusal as malformed.
  std::vector<ManifestSigner::Signature> thenValid = skipped;
  thenValid.push_back(ManifestSigner::SignatureBy(backup_, payload_));
  EXPECT_EQ(Verified(ManifestSigner::Envelope(payload_, thenValid)), ManifestSigner::Bytes(payload_));
}

TEST_F(ManifestEnvelopeTest, KeyIdsAreComparedExactly) {
  // An id of digits alone has no upper-case form (one key in about two thousand).
  while (primary_.Id.find_first_of("abcdef") == std::string::npos) {
    // A new key has a new id, so trusted_ must be rebuilt with it; the old list would still hold
    // the replaced key.
    primary_ = ManifestSigner::Generate();
    trusted_ = {primary_.Trusted(), backup_.Trusted()};
  }
  ManifestSigner::Signature upper = ManifestSigner::SignatureBy(primary_, payload_);
  for (char& c : upper.KeyId) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(upper.KeyId, primary_.Id);
  EXPECT_EQ(RefusalOfEnvelope(ManifestSigner::Envelope(payload_, {upper})),
            Refused(ManifestRefusal::NoTrustedSignature, NoTrusted));
}

TEST_F(ManifestEnvelopeTest, SignedBytesArePrefixLineThenPayload) {
  // Both are signatures by a trusted key over almost the right bytes: the payload without the
  // prefix line, and with the prefix but no line feed after it. The prefix ties a signature to its
  // purpose, so one over the bare payload mustn't count.
  const ManifestSigner::Signature bare = ManifestSigner::SignatureBy(primary_, payload_, Form::RawRs, Prefix::None);
  const ManifestSigner::Signature noLineFeed =
      ManifestSigner::SignatureBy(primary_, payload_, Form::RawRs, Prefix::WithoutLineFeed);
  EXPECT_EQ(RefusalOfEnvelope(ManifestSigner::Envelope(payload_, {bare})),
            Refused(ManifestRefusal::NoTrustedSignature, NoTrusted));
  EXPECT_EQ(RefusalOfEnvelope(ManifestSigner::Envelope(payload_, {noLineFeed})),
            Refused(ManifestRefusal::NoTrustedSignature, NoTrusted));
  EXPECT_EQ(RefusalOfEnvelope(ManifestSigner::Envelope(payload_, {})),
            Refused(ManifestRefusal::NoTrustedSignature, NoTrusted));
  // A signature over another payload does not carry over.
  const ManifestSigner::Signature other = ManifestSigner::SignatureBy(primary_, R"({"schema":2})");
  EXPECT_EQ(RefusalOfEnvelope(ManifestSigner::Envelope(payload_, {other})),
            Refused(ManifestRefusal::NoTrustedSignature, NoTrusted));
}

TEST_F(ManifestEnvelopeTest, EightSignaturesAreReadNineAreRefused) {
  std::vector<ManifestSigner::Signature> signatures(7, ManifestSigner::SignatureBy(stranger_, payload_));
  signatures.push_back(ManifestSigner::SignatureBy(primary_, payload_));
  EXPECT_EQ(Verified(ManifestSigner::Envelope(payload_, signatures)), ManifestSigner::Bytes(payload_));
  // The ninth is valid as well: the count alone refuses the envelope, and no signature in it can
  // rescue it.
  signatures.push_back(ManifestSigner::SignatureBy(primary_, payload_));
  EXPECT_EQ(RefusalOfEnvelope(ManifestSigner::Envelope(payload_, signatures)),
            Refused(ManifestRefusal::Malformed, "the manifest envelope has more than 8 signatures"));
}

TEST_F(ManifestEnvelopeTest, ReadKeepsEverySignatureInOrder) {
  // Read judges nothing: an unknown key, a signature of 3 bytes and an entry with both strings
  // empty are all kept, in their order. Whether any of them counts is decided by VerifiedPayload.
  const std::vector<ManifestSigner::Signature> signatures = {
      ManifestSigner::SignatureBy(stranger_, payload_), {"short", "AAEC"}, {"", ""}};
  const EnvelopeContent content = ManifestEnvelope::Read(ManifestSigner::Bytes(ManifestSigner::Envelope(payload_, signatures)));
  EXPECT_EQ(content.Payload, ManifestSigner::Bytes(payload_));
  ASSERT_EQ(content.Signatures.size(), 3u);
  EXPECT_EQ(content.Signatures[0].KeyId, stranger_.Id);
  EXPECT_EQ(content.Signatures[0].Signature.size(), 64u);
  // A, A, E and C stand for 0, 0, 4 and 2; their 24 bits read 00000000 00000001 00000010.
  EXPECT_EQ(content.Signatures[1], (EnvelopeSignature{"short", {0, 1, 2}}));
  EXPECT_EQ(content.Signatures[2], (EnvelopeSignature{"", {}}));
}

struct MalformedCase {
  const char* name;
  std::string envelope;
  std::string message;
};

TEST_F(ManifestEnvelopeTest, RefusesMalformedEnvelopes) {
  const std::string sig = ManifestSigner::SignatureBy(primary_, payload_).Sig;
  const std::string key = primary_.Id;
  const std::string good = ManifestSigner::Base64(payload_);
  const std::string valid = R"({"key":")" + key + R"(","sig":")" + sig + R"("})";
  const MalformedCase cases[] = {
      {"not UTF-8", "{\"payload\":\"\xFF\"}", "the manifest envelope isn't UTF-8"},
      {"not JSON", R"({"payload":)", "the manifest envelope isn't JSON"},
      {"root array", "[" + valid + "]", "the manifest envelope isn't one JSON object with unique keys"},
      {"duplicate top level", R"({"payload":")" + good + R"(","signatures":[],"p\u0061yload":"")" + "}",
       "the manifest envelope isn't one JSON object with unique keys"},
      {"duplicate in a signature", R"({"payload":")" + good + R"(","signatures":[{"key":")" + key + R"(","sig":")" +
                                       sig + R"(","sig":")" + sig + R"("}]})",
       "the manifest envelope isn't one JSON object with unique keys"},
      {"no payload", R"({"signatures":[)" + valid + "]}", "the manifest envelope needs a payload string and a signatures array"},
      {"payload not a string", R"({"payload":5,"signatures":[)" + valid + "]}",
       "the manifest envelope needs a payload string and a signatures array"},
      {"signatures an object", R"({"payload":")" + good + R"(","signatures":{}})",
       "the manifest envelope needs a payload string and a signatures array"},
      {"signature not an object", R"({"payload":")" + good + R"(","signatures":[)" + valid + R"(,"x"]})",
       "the manifest envelope a signature needs a key string and a sig string"},
      {"key a number", R"({"payload":")" + good + R"(","signatures":[{"key":1,"sig":")" + sig + R"("}]})",
       "the manifest envelope a signature needs a key string and a sig string"},
      {"no sig", R"({"payload":")" + good + R"(","signatures":[{"key":")" + key + R"("}]})",
       "the manifest envelope a signature needs a key string and a sig string"},
      {"payload without padding", R"({"payload":"YWI","signatures":[)" + valid + "]}",
       "the manifest envelope a value isn't base64"},
      {"payload with a line break", R"({"payload":")" + good.substr(0, 4) + "\\n" + good.substr(4) +
                                        R"(","signatures":[)" + valid + "]}",
       "the manifest envelope a value isn't base64"},
      {"url-safe alphabet", R"({"payload":"-_-_","signatures":[)" + valid + "]}",
       "the manifest envelope a value isn't base64"},
      {"padding inside", R"({"payload":"AA==AAAA","signatures":[)" + valid + "]}",
       "the manifest envelope a value isn't base64"},
      // Every signature is decoded before any is checked, so a broken one that would be skipped
      // refuses the envelope even next to a valid one.
      {"bad base64 in an ignored signature", R"({"payload":")" + good + R"(","signatures":[)" + valid +
                                                 R"(,{"key":"0000000000000000","sig":"@@@@"}]})",
       "the manifest envelope a value isn't base64"},
  };
  for (const MalformedCase& c : cases) {
    EXPECT_EQ(RefusalOfEnvelope(c.envelope), Refused(ManifestRefusal::Malformed, c.message)) << c.name;
  }
}

TEST_F(ManifestEnvelopeTest, DecodesStrictBase64) {
  // The last row covers the two characters that the url-safe alphabet replaces: / is 63 and + is
  // 62, which gives the bits 11111111 11101111 11111110.
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"", {}}, {"AA==", {0}}, {"AAE=", {0, 1}}, {"AAEC", {0, 1, 2}}, {"/+/+", {0xFF, 0xEF, 0xFE}}};
  for (const auto& [text, bytes] : cases) {
    EXPECT_EQ(ManifestEnvelope::Base64(nlohmann::ordered_json(text)), bytes) << text;
  }
  // Refused are lengths that aren't a multiple of 4, padding in the wrong place or amount, white
  // space at either end, and two encoded values in a row.
  for (const char* text : {"A", "AA", "AAA", "A===", "AA=A", " AA==", "AA==\n", "AA==AA=="}) {
    EXPECT_EQ(RefusalOf([&] { ManifestEnvelope::Base64(nlohmann::ordered_json(text)); }),
              Refused(ManifestRefusal::Malformed, "the manifest envelope a value isn't base64"))
        << text;
  }
}

TEST_F(ManifestEnvelopeTest, APayloadThatIsNoJsonStillVerifies) {
  const std::string notJson = "velkorand";
  // Only the signature counts here; whether the payload is JSON is a question for the acceptance
  // check that comes after it.
  EXPECT_EQ(Verified(ManifestSigner::SignedEnvelope(notJson, {primary_})), ManifestSigner::Bytes(notJson));
  EXPECT_EQ(Verified(ManifestSigner::SignedEnvelope("", {primary_})), std::vector<std::uint8_t>{});
}

TEST_F(ManifestEnvelopeTest, RefusalsCountAsTamperingOnlyForSignaturesAndSequences) {
  // Every row has the same detail text, so the answer comes from the kind. OlderSequence also
  // stands for a known sequence with changed contents.
  const std::pair<ManifestRefusal, bool> kinds[] = {
      {ManifestRefusal::Malformed, false},    {ManifestRefusal::NoTrustedSignature, true},
      {ManifestRefusal::UnknownSchema, false}, {ManifestRefusal::WrongChannel, false},
      {ManifestRefusal::Expired, false},      {ManifestRefusal::OlderSequence, true},
      {ManifestRefusal::Invalid, false}};
  for (const auto& [kind, tampering] : kinds) {
    EXPECT_EQ(ManifestRefusedException(kind, "x").PossibleTampering(), tampering) << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
