#include "launcher/core/updates/TrustedKey.h"

#include <array>
#include <stdexcept>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "launcher/core/base/OpenSslError.h"
#include "launcher/core/base/Sha256.h"

namespace velkorand::launcher::core::updates {
namespace {

using base::OpenSslError;

std::string Utf8Parameter(EVP_PKEY* key, const char* name) {
  std::array<char, 128> value{};
  std::size_t length = 0;
  if (EVP_PKEY_get_utf8_string_param(key, name, value.data(), value.size(), &length) != 1) {
    ERR_clear_error();
    return {};
  }
  return std::string(value.data(), length);
}

// What the key's curve looks like from outside. OpenSSL recognises explicit parameters that
// happen to equal a named curve and names the group anyway; such a key still counts as given by
// explicit parameters, since a key file is expected to name its curve.
EcCurve CurveOf(EVP_PKEY* key) {
  EcCurve curve;
  const std::string group = Utf8Parameter(key, OSSL_PKEY_PARAM_GROUP_NAME);
  const std::string encoding = Utf8Parameter(key, OSSL_PKEY_PARAM_EC_ENCODING);
  int fromExplicit = 1;
  if (EVP_PKEY_get_int_param(key, OSSL_PKEY_PARAM_EC_DECODED_FROM_EXPLICIT_PARAMS, &fromExplicit) != 1) {
    ERR_clear_error();
    fromExplicit = 1;
  }
  curve.Named = !group.empty() && encoding == OSSL_PKEY_EC_ENCODING_GROUP && fromExplicit == 0;
  if (!curve.Named) return curve;
  curve.FriendlyName = group;
  const int nid = OBJ_txt2nid(group.c_str());
  if (const ASN1_OBJECT* object = nid != NID_undef ? OBJ_nid2obj(nid) : nullptr) {
    std::array<char, 80> dotted{};
    const int length = OBJ_obj2txt(dotted.data(), static_cast<int>(dotted.size()), object, 1);
    if (length > 0 && length < static_cast<int>(dotted.size())) curve.Oid.assign(dotted.data(), length);
  }
  ERR_clear_error();
  return curve;
}

std::vector<std::uint8_t> SubjectPublicKeyInfoOf(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key, &der);
  if (length <= 0) throw std::invalid_argument("not an EC SubjectPublicKeyInfo: " + OpenSslError::Take("no export"));
  std::vector<std::uint8_t> bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

}  // namespace

bool TrustedKey::operator==(const TrustedKey& other) const {
  if (Id != other.Id) return false;
  if (Key == other.Key) return true;
  return Key && other.Key && EVP_PKEY_eq(Key.get(), other.Key.get()) == 1;
}

TrustedKey TrustedKey::FromSubjectPublicKeyInfo(std::span<const std::uint8_t> der) {
  const unsigned char* cursor = der.data();
  std::shared_ptr<EVP_PKEY> key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())), EVP_PKEY_free);
  if (!key) {
    throw std::invalid_argument("not an EC SubjectPublicKeyInfo: " + OpenSslError::Take("it doesn't decode"));
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) {
    const char* type = EVP_PKEY_get0_type_name(key.get());
    throw std::invalid_argument(std::string("not an EC SubjectPublicKeyInfo: the key is of the type ") +
                                (type != nullptr ? type : "unknown"));
  }
  // d2i_PUBKEY stops after the first DER value; whatever follows would go unchecked.
  if (cursor != der.data() + der.size()) throw std::invalid_argument("bytes after the SubjectPublicKeyInfo");
  if (!IsP256(CurveOf(key.get()))) throw std::invalid_argument("not a P-256 key");
  // OpenSSL writes the point back in the form it was read in; the id is that of the usual,
  // uncompressed form, so that one key has one id however it was handed over.
  if (EVP_PKEY_set_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                     OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED) != 1) {
    throw std::invalid_argument("not an EC SubjectPublicKeyInfo: " + OpenSslError::Take("no point format"));
  }
  const std::vector<std::uint8_t> exported = SubjectPublicKeyInfoOf(key.get());
  return TrustedKey{std::move(key), IdOf(exported)};
}

bool TrustedKey::IsP256(const EcCurve& curve) {
  if (!curve.Named) return false;
  if (curve.Oid == "1.2.840.10045.3.1.7") return true;
  return curve.FriendlyName == "nistP256" || curve.FriendlyName == "ECDSA_P256" ||
         curve.FriendlyName == "prime256v1" || curve.FriendlyName == "secp256r1";
}

std::string TrustedKey::IdOf(std::span<const std::uint8_t> der) { return base::Sha256::Hex(der).substr(0, 16); }

}  // namespace velkorand::launcher::core::updates
