/*
 * Scans a signed envelope without building a tree, decodes its payload and signatures, and returns
 * the payload once a trusted key verifies one of them. ManifestJson::Scan drives EnvelopeEvents,
 * which notes what it meets without judging it; Read then checks the shape and decodes the base64.
 * VerifiedPayload hashes the decoded payload and tries the signatures against the trusted keys.
 * The kept strings are views, so the envelope's bytes must stay in place until Read has decoded
 * them.
 */
#include "launcher/core/updates/ManifestEnvelope.h"

#include <array>
#include <memory>
#include <optional>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "launcher/core/base/Base64.h"
#include "launcher/core/base/Sha256.h"
#include "launcher/core/updates/Json.h"
#include "launcher/core/updates/ManifestJson.h"

namespace velkorand::launcher::core::updates {
namespace {

using Digest = base::Sha256::Digest;

// The prefix goes in before the payload, and the signer must hash in the same order: a signature
// over the payload alone doesn't verify.
Digest SignedDigest(std::span<const std::uint8_t> payload) {
  base::Sha256 hash;
  hash.Update(ManifestEnvelope::SignedPrefix);
  hash.Update(payload);
  return hash.Finish();
}

// OpenSSL verifies ECDSA signatures in DER; the envelope carries the fixed-width r||s form.
std::vector<unsigned char> DerOf(std::span<const std::uint8_t> rs) {
  // Reads 64 bytes from `rs` without checking its length; VerifiedPayload skips signatures of the
  // wrong size beforehand. An empty result means failure.
  std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(ECDSA_SIG_new(), ECDSA_SIG_free);
  BIGNUM* r = BN_bin2bn(rs.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(rs.data() + 32, 32, nullptr);
  // On success ECDSA_SIG_set0 takes ownership of r and s, so they are freed here just when it
  // wasn't reached or failed. BN_free accepts null.
  if (!signature || r == nullptr || s == nullptr || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  // A null pointer makes i2d_ECDSA_SIG allocate the buffer itself, which is why OPENSSL_free has
  // to release it.
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(signature.get(), &der);
  if (length <= 0) return {};
  std::vector<unsigned char> bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

bool Verifies(const TrustedKey& key, const Digest& digest, std::span<const std::uint8_t> rs) {
  const std::vector<unsigned char> der = DerOf(rs);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key.Key.get(), nullptr),
                                                                      EVP_PKEY_CTX_free);
  // EVP_PKEY_verify takes the finished digest and doesn't hash again. Its result must be compared
  // with 1, since a mismatch gives 0 and an error can give a negative value, which would count as
  // true.
  const bool ok = !der.empty() && context && EVP_PKEY_verify_init(context.get()) == 1 &&
                  EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) == 1 &&
                  EVP_PKEY_verify(context.get(), der.data(), der.size(), digest.data(), digest.size()) == 1;
  // A failed attempt leaves entries in the thread's OpenSSL error queue, where a later, unrelated
  // call could mistake them for its own.
  ERR_clear_error();
  return ok;
}

// A string member that may be decoded from base64: kept as it stands in the envelope, since the
// payload is most of the envelope and needs no copy before it is decoded.
struct KeptString {
  JsonValue Value;  // its kind; no text
  std::string_view Raw;
  bool Escaped = false;
};

struct SignatureRecord {
  // Stays false for an element such as a number, which still gets a record so that Read can refuse
  // it.
  bool IsObject = false;
  JsonValue Key;
  KeptString Sig;
};

// Follows the scan, keeping "payload", the kind and length of "signatures" and the members of
// the first signatures; everything else is skipped whole.
class EnvelopeEvents : public base::JsonEvents {
 public:
  KeptString Payload;
  JsonValue::Type SignaturesKind = JsonValue::Type::Missing;
  // Counts elements beyond the kept ones too, so Read can tell that there were too many.
  std::size_t SignatureCount = 0;
  std::vector<SignatureRecord> Signatures;  // the first ManifestEnvelope::MaxSignatures

  bool Null() override { return Scalar(JsonValue::Type::Null); }
  bool Bool(bool) override { return Scalar(JsonValue::Type::Bool); }
  bool Number(const base::JsonNumber&) override { return Scalar(JsonValue::Type::Number); }
  bool String(const base::JsonText& text) override {
    const JsonValue::Type type = text.Decodable() ? JsonValue::Type::String : JsonValue::Type::Undecodable;
    // Place runs first because it also records a string standing directly in "signatures". It
    // returns null for a "key" member, which KeyValue then takes.
    if (KeptString* kept = Place(type); kept != nullptr) {
      kept->Raw = text.Raw;
      kept->Escaped = text.Escaped;
    } else if (JsonValue* key = KeyValue(type); key != nullptr && text.Decodable()) {
      key->Text = text.Decoded();
    }
    target_ = Target::None;
    return true;
  }
  bool Key(const base::JsonText& name) override {
    // Names inside a skipped value must not set a target, or a nested "payload" could be taken for
    // the envelope's own.
    if (skip_ > 0) return true;
    const std::string_view text = name.Text(scratch_);
    target_ = Target::None;
    if (depth_ == 1 && text == "payload") target_ = Target::Payload;
    if (depth_ == 1 && text == "signatures") target_ = Target::Signatures;
    if (depth_ == 3 && text == "key") target_ = Target::Key;
    if (depth_ == 3 && text == "sig") target_ = Target::Sig;
    return true;
  }
  bool StartObject() override { return Start(JsonValue::Type::Object); }
  bool StartArray() override { return Start(JsonValue::Type::Array); }
  bool EndObject() override { return End(); }
  bool EndArray() override { return End(); }

 private:
  enum class Target { None, Payload, Signatures, Key, Sig };

  // At depth 2 with nothing skipped, the next value is itself an element of "signatures".
  bool InSignatures() const noexcept { return skip_ == 0 && depth_ == 2; }

  // A new element of "signatures"; true when it is kept.
  bool Element(JsonValue::Type type) {
    ++SignatureCount;
    // Past the limit elements are counted but not stored, which bounds the memory a long array can
    // take.
    if (Signatures.size() >= ManifestEnvelope::MaxSignatures) return false;
    Signatures.push_back({type == JsonValue::Type::Object, {}, {}});
    return true;
  }

  // The kept string a value of `type` fills, if any, with its kind set.
  KeptString* Place(JsonValue::Type type) {
    if (skip_ > 0) return nullptr;
    if (InSignatures()) {
      Element(type);
      return nullptr;
    }
    // Signatures.back() exists here: the Sig target is set at depth 3, which is reached after
    // Element has stored a record. The same holds for KeyValue.
    KeptString* kept = target_ == Target::Payload ? &Payload : target_ == Target::Sig ? &Signatures.back().Sig : nullptr;
    if (kept != nullptr) kept->Value.Kind = type;
    if (target_ == Target::Signatures) SignaturesKind = type;
    return kept;
  }

  JsonValue* KeyValue(JsonValue::Type type) {
    if (skip_ > 0 || target_ != Target::Key) return nullptr;
    Signatures.back().Key.Kind = type;
    return &Signatures.back().Key;
  }

  bool Scalar(JsonValue::Type type) {
    Place(type);
    KeyValue(type);
    target_ = Target::None;
    return true;
  }

  bool Start(JsonValue::Type type) {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    // Three things are entered: the root object, the "signatures" array and its kept object
    // elements, at depths 1, 2 and 3. Any other object or array has its kind noted if it is a
    // wanted member and is then skipped with all it holds. A root array is skipped too, so nothing
    // is kept and Read refuses the envelope.
    bool open = depth_ == 0 && type == JsonValue::Type::Object;
    if (InSignatures()) {
      open = Element(type) && type == JsonValue::Type::Object;
    } else if (depth_ > 0) {
      Place(type);
      KeyValue(type);
      open = target_ == Target::Signatures && type == JsonValue::Type::Array;
    }
    // Cleared after `open` has been worked out from it, so that the name doesn't carry over to the
    // next value.
    target_ = Target::None;
    if (open) {
      ++depth_;
    } else {
      ++skip_;
    }
    return true;
  }

  bool End() {
    // Mirrors Start: depth_ stands still while a skipped value is open, so its closing brackets
    // must use up skip_ first.
    if (skip_ > 0) {
      --skip_;
    } else {
      --depth_;
    }
    return true;
  }

  int depth_ = 0;  // 1 in the root, 2 in "signatures", 3 in one of its objects
  int skip_ = 0;   // depth inside a value of no interest
  Target target_ = Target::None;
  std::string scratch_;
};

std::vector<std::uint8_t> Base64Text(std::string_view text) {
  std::optional<std::vector<std::uint8_t>> bytes = base::Base64::Decode(text);
  if (!bytes) throw ManifestEnvelope::Malformed("a value isn't base64");
  return std::move(*bytes);
}

std::vector<std::uint8_t> Base64Of(const KeptString& kept) {
  // An undecodable string passes Read's shape test and is refused here.
  if (kept.Value.Kind != JsonValue::Type::String) throw ManifestEnvelope::Malformed("a value isn't base64");
  // Without escapes the raw characters are the text and need no copy. Base64 may still arrive
  // escaped, as JSON allows "/" to be written "\/".
  if (!kept.Escaped) return Base64Text(kept.Raw);
  const base::JsonText text{kept.Raw, true};
  return Base64Text(text.Decoded());
}

}  // namespace

ManifestRefusedException ManifestEnvelope::Malformed(const std::string& detail) {
  return ManifestRefusedException(ManifestRefusal::Malformed, "the manifest envelope " + detail);
}

std::vector<std::uint8_t> ManifestEnvelope::Base64(const nlohmann::ordered_json& value) {
  if (!value.is_string()) throw Malformed("a value isn't base64");
  return Base64Text(value.get_ref<const std::string&>());
}

EnvelopeContent ManifestEnvelope::Read(std::span<const std::uint8_t> envelope) {
  EnvelopeEvents events;
  ManifestJson::Scan(std::string_view(reinterpret_cast<const char*>(envelope.data()), envelope.size()),
                     "the manifest envelope", events);
  const auto isString = [](const JsonValue& value) {
    return value.Kind == JsonValue::Type::String || value.Kind == JsonValue::Type::Undecodable;
  };
  // Checked after the scan because the two members may come in either order.
  if (!isString(events.Payload.Value) || events.SignaturesKind != JsonValue::Type::Array) {
    throw Malformed("needs a payload string and a signatures array");
  }
  // Tested before any base64 is decoded, so an overlong list costs no decoding.
  if (events.SignatureCount > MaxSignatures) {
    throw Malformed("has more than " + std::to_string(MaxSignatures) + " signatures");
  }
  EnvelopeContent content;
  content.Payload = Base64Of(events.Payload);
  for (SignatureRecord& signature : events.Signatures) {
    // The key must be decodable, as its text is compared with trusted ids; an undecodable sig is
    // left for Base64Of to refuse.
    if (!signature.IsObject || signature.Key.Kind != JsonValue::Type::String || !isString(signature.Sig.Value)) {
      throw Malformed("a signature needs a key string and a sig string");
    }
    content.Signatures.push_back({std::move(signature.Key.Text), Base64Of(signature.Sig)});
  }
  return content;
}

std::vector<std::uint8_t> ManifestEnvelope::VerifiedPayload(std::span<const std::uint8_t> envelope,
                                                            std::span<const TrustedKey> trusted) {
  EnvelopeContent content = Read(envelope);
  const Digest digest = SignedDigest(content.Payload);
  for (const EnvelopeSignature& signature : content.Signatures) {
    // A signature of another length is passed over, not refused, so it doesn't spoil a valid one
    // beside it.
    if (signature.Signature.size() != SignatureSize) continue;
    for (const TrustedKey& key : trusted) {
      // The id just selects which keys to try. Trusted keys sharing an id are each tried, and the
      // first signature that verifies is enough.
      if (key.Id == signature.KeyId && Verifies(key, digest, signature.Signature)) return std::move(content.Payload);
    }
  }
  throw ManifestRefusedException(ManifestRefusal::NoTrustedSignature,
                                 "no signature by a trusted key verifies: the manifest may have been tampered with");
}

}  // namespace velkorand::launcher::core::updates

