/*
 * Decides whether a server's certificate may be used for a host, and words the reason when it may
 * not. Verify reports the first refusal it meets: a missing root or an address as host before any
 * chain work, then what Chain finds, then the host name. Chain has Build run OpenSSL and record
 * its errors by depth; ChainLevel and Classify reduce those to one refusal, and only a chain free
 * of errors reaches the checks of anchor, intermediate and usage. Refusals are returned as
 * verdicts, while a failure to set up the build is thrown.
 */
#include "client/core/networking/VelkorandTrust.h"

#include <arpa/inet.h>
#include <openssl/x509v3.h>

#include <openssl/err.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <memory>
#include <utility>

namespace velkorand::client::core::networking {
namespace {

// Flags lists names in this table's order, ascending by value: 0x410 reads "NotValidForUsage,
// InvalidBasicConstraints".
constexpr std::pair<std::uint32_t, std::string_view> kFlagNames[] = {
    {ChainStatus::NotTimeValid, "NotTimeValid"},
    {ChainStatus::NotTimeNested, "NotTimeNested"},
    {ChainStatus::Revoked, "Revoked"},
    {ChainStatus::NotSignatureValid, "NotSignatureValid"},
    {ChainStatus::NotValidForUsage, "NotValidForUsage"},
    {ChainStatus::UntrustedRoot, "UntrustedRoot"},
    {ChainStatus::RevocationStatusUnknown, "RevocationStatusUnknown"},
    {ChainStatus::Cyclic, "Cyclic"},
    {ChainStatus::InvalidExtension, "InvalidExtension"},
    {ChainStatus::InvalidPolicyConstraints, "InvalidPolicyConstraints"},
    {ChainStatus::InvalidBasicConstraints, "InvalidBasicConstraints"},
    {ChainStatus::InvalidNameConstraints, "InvalidNameConstraints"},
    {ChainStatus::HasNotSupportedNameConstraint, "HasNotSupportedNameConstraint"},
    {ChainStatus::HasNotDefinedNameConstraint, "HasNotDefinedNameConstraint"},
    {ChainStatus::HasNotPermittedNameConstraint, "HasNotPermittedNameConstraint"},
    {ChainStatus::HasExcludedNameConstraint, "HasExcludedNameConstraint"},
    {ChainStatus::PartialChain, "PartialChain"},
    {ChainStatus::HasWeakSignature, "HasWeakSignature"},
    {ChainStatus::HasNotSupportedCriticalExtension, "HasNotSupportedCriticalExtension"},
};

// One of these is enough for Classify to answer NameConstraints, unless a broken chain or a date
// outranks it.
constexpr std::uint32_t kNameConstraintFlags =
    ChainStatus::InvalidNameConstraints | ChainStatus::HasNotSupportedNameConstraint |
    ChainStatus::HasNotDefinedNameConstraint | ChainStatus::HasNotPermittedNameConstraint |
    ChainStatus::HasExcludedNameConstraint;

// OpenSSL's chain errors by the status they mean; 0 for an error with no counterpart, which
// still fails the build ("without a reason").
std::uint32_t FlagFor(int error) {
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    // Despite its name this is about a missing issuer: OpenSSL raises it when the leaf stands
    // alone and isn't self-signed, so it counts as a partial chain and not as a bad signature.
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return ChainStatus::PartialChain;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
      return ChainStatus::UntrustedRoot;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      return ChainStatus::NotSignatureValid;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return ChainStatus::NotTimeValid;
    case X509_V_ERR_PERMITTED_VIOLATION:
      return ChainStatus::HasNotPermittedNameConstraint;
    case X509_V_ERR_EXCLUDED_VIOLATION:
      return ChainStatus::HasExcludedNameConstraint;
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
      return ChainStatus::HasNotSupportedNameConstraint;
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
      return ChainStatus::InvalidNameConstraints;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
      return ChainStatus::InvalidBasicConstraints;
    case X509_V_ERR_INVALID_PURPOSE:
      return ChainStatus::NotValidForUsage;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
      return ChainStatus::HasNotSupportedCriticalExtension;
    case X509_V_ERR_INVALID_EXTENSION:
      return ChainStatus::InvalidExtension;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
    case X509_V_ERR_NO_EXPLICIT_POLICY:
      return ChainStatus::InvalidPolicyConstraints;
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_MD_TOO_WEAK:
      return ChainStatus::HasWeakSignature;
    default:
      // Or-ing 0 into a depth leaves no trace, so Build learns of such an error from anyError
      // alone.
      return 0;
  }
}

// The errors of one build, by depth. Lives on the building thread's stack for one call.
struct BuildRecord {
  // Indexed by the depth OpenSSL reports, 0 being the leaf. It grows on demand, so it may end up
  // shorter or longer than the chain.
  std::vector<std::uint32_t> depthFlags;
  // Needed beside OpenSSL's own result, which can be a success once the callback has waved the
  // errors through.
  bool anyError = false;
  std::exception_ptr failure;  // raised while recording; rethrown once OpenSSL has returned
};

// The index is taken once per process and shared by all builds; the static's initialisation is
// thread-safe, so handshakes racing on the first call get the same one.
int RecordIndex() {
  static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// OpenSSL calls this with ok as 1 for a step that passed and 0 for an error. Answering 1 to an
// error makes it continue as if the error were accepted, so the record, not the return value of
// X509_verify_cert, is what tells Build of a refusal.
int RecordEveryError(int ok, X509_STORE_CTX* ctx) {
  if (ok == 1) return 1;
  auto* record = static_cast<BuildRecord*>(X509_STORE_CTX_get_ex_data(ctx, RecordIndex()));
  const int depth = X509_STORE_CTX_get_error_depth(ctx);
  if (record != nullptr && depth >= 0) {
    record->anyError = true;
    // This runs inside OpenSSL: nothing may be thrown through it, so a failure stops the build
    // and is raised after it.
    try {
      // A first error at depth 2 makes three entries, the lower two 0. The flag is or-ed in
      // because one depth can have several errors.
      if (record->depthFlags.size() <= static_cast<std::size_t>(depth)) record->depthFlags.resize(depth + 1u, 0);
      record->depthFlags[static_cast<std::size_t>(depth)] |= FlagFor(X509_STORE_CTX_get_error(ctx));
    } catch (...) {
      record->failure = std::current_exception();
      return 0;
    }
  }
  // Carry on: every error of the chain is wanted, not only the first.
  return 1;
}

// Seconds since the epoch. Kept as plain seconds: certificate times reach from year 0 to 9999
// ("no well-defined expiry" is 99991231235959Z), far beyond what a system_clock time point holds.
std::optional<std::int64_t> SecondsOf(const ASN1_TIME* time) {
  std::tm parts{};
  // The null test matters: ASN1_TIME_to_tm fills in the current time for null, which would make a
  // missing date look like a real one.
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  // timegm reads the fields as UTC, as certificate times are; mktime would shift them by the local
  // time zone.
  return static_cast<std::int64_t>(timegm(&parts));
}

// A strict reader of DER tag-length-value items.
class DerReader {
 public:
  // The reader only views the bytes, so they must outlive it and the contents it hands out.
  explicit DerReader(std::span<const std::uint8_t> data) : data_(data) {}
  bool AtEnd() const { return pos_ == data_.size(); }

  // Takes one item and moves past it, leaving content as a view of its value. The bytes 30 03 82
  // 01 61 give tag 0x30 with content 82 01 61, which a second reader opens as tag 0x82 with the
  // one byte 61. After a false the position may already have moved, so the caller must stop there.
  bool Next(std::uint8_t& tag, std::span<const std::uint8_t>& content) {
    if (data_.size() - pos_ < 2) return false;
    tag = data_[pos_++];
    if ((tag & 0x1f) == 0x1f) return false;  // no high tag numbers in these structures
    std::size_t length = data_[pos_++];
    // With the high bit set, the low seven bits count the length octets that follow: 82 01 00
    // means 256. Zero octets would be the indefinite form, which DER forbids, and 81 7F fails
    // because 127 fits in a single byte. The cap of four octets keeps the length within 32 bits.
    if (length & 0x80) {
      const std::size_t octets = length & 0x7f;
      if (octets == 0 || octets > 4 || data_.size() - pos_ < octets) return false;
      if (data_[pos_] == 0) return false;  // a leading zero octet: not the shortest form
      length = 0;
      for (std::size_t i = 0; i < octets; ++i) length = (length << 8) | data_[pos_++];
      if (length < 0x80) return false;  // not the shortest form
    }
    // Comparing with the bytes left, rather than adding length to pos_, can't overflow.
    if (data_.size() - pos_ < length) return false;
    content = data_.subspan(pos_, length);
    pos_ += length;
    return true;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// The pointer belongs to the certificate and mustn't be freed. The -1 starts the search at the
// first extension.
const X509_EXTENSION* Extension(const Certificate& cert, int nid) {
  const int index = X509_get_ext_by_NID(cert.Get(), nid, -1);
  return index < 0 ? nullptr : X509_get_ext(cert.Get(), index);
}

}  // namespace

std::string_view TrustRefusalName(TrustRefusal refusal) {
  switch (refusal) {
    case TrustRefusal::None: return "None";
    case TrustRefusal::NoRoot: return "NoRoot";
    case TrustRefusal::IpAddress: return "IpAddress";
    case TrustRefusal::Untrusted: return "Untrusted";
    case TrustRefusal::Expired: return "Expired";
    case TrustRefusal::NoConstrainedIntermediate: return "NoConstrainedIntermediate";
    case TrustRefusal::NameConstraints: return "NameConstraints";
    case TrustRefusal::NotForServerAuth: return "NotForServerAuth";
    case TrustRefusal::WrongName: return "WrongName";
    case TrustRefusal::Invalid: return "Invalid";
  }
  // Reached by a number that is no member of the enum, such as a cast 42.
  return "Invalid";
}

TrustVerdict VelkorandTrust::Verify(const std::optional<Certificate>& root, const Certificate& leaf,
                                    const std::vector<Certificate>& sent, std::string_view host, TimePoint now) {
  const auto verdict = [&](TrustRefusal refusal, std::string_view detail = {}) {
    return TrustVerdict{refusal, Message(refusal, host, detail)};
  };
  if (!root) return verdict(TrustRefusal::NoRoot);
  // Asked before the chain is built, so an address is refused even when the certificate lists it.
  if (IsIpAddress(host)) return verdict(TrustRefusal::IpAddress);
  if (const ChainVerdict chain = Chain(*root, leaf, sent, now); chain.Refusal != TrustRefusal::None) {
    return verdict(chain.Refusal, chain.Detail);
  }
  // Asked last, so a certificate from another CA that is also for another host reads as Untrusted,
  // not WrongName.
  if (!MatchesHost(leaf, host)) return verdict(TrustRefusal::WrongName);
  return verdict(TrustRefusal::None);
}

ChainVerdict VelkorandTrust::Chain(const Certificate& root, const Certificate& leaf,
                                   const std::vector<Certificate>& sent, TimePoint now) {
  const BuiltChain chain = Build(root, leaf, sent);
  const std::uint32_t flags = ChainLevel(chain, now);
  // Both tests are needed. An error without a counterpart leaves flags at 0 but Built false, while
  // an expired certificate leaves Built true, since the build ignores dates, and shows only in
  // flags.
  if (!chain.Built || flags != 0) return Classify(flags, chain.Elements.size(), sent.size());
  // The emptiness test must come first, because back() needs an element.
  if (chain.Elements.empty() || !(chain.Elements.back() == root)) return {TrustRefusal::Untrusted, ""};
  if (!ThroughConstrainedIntermediate(chain.Elements)) return {TrustRefusal::NoConstrainedIntermediate, ""};
  if (!ForServerAuth(leaf)) return {TrustRefusal::NotForServerAuth, ""};
  return {TrustRefusal::None, ""};
}

BuiltChain VelkorandTrust::Build(const Certificate& root, const Certificate& leaf,
                                 const std::vector<Certificate>& sent) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  // The deleter frees the list but not the certificates in it: they are pushed without a new
  // reference and still belong to sent.
  std::unique_ptr<STACK_OF(X509), decltype([](STACK_OF(X509) * s) { sk_X509_free(s); })> untrusted(
      sk_X509_new_null());
  // The root goes into the store and the sent certificates don't, which is what makes it the only
  // anchor.
  if (!store || !ctx || !untrusted || X509_STORE_add_cert(store.get(), root.Get()) != 1) {
    throw std::runtime_error(TakeOpenSslError("the certificate store could not be made"));
  }
  // These are candidates for issuers only: a self-signed certificate that the server sends doesn't
  // become an anchor.
  for (const auto& cert : sent) sk_X509_push(untrusted.get(), cert.Get());
  if (X509_STORE_CTX_init(ctx.get(), store.get(), leaf.Get(), untrusted.get()) != 1) {
    throw std::runtime_error(TakeOpenSslError("the chain builder could not start"));
  }
  // Dates are then judged by ChainLevel against the caller's time, not by OpenSSL against the
  // machine's clock.
  X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_NO_CHECK_TIME);
  X509_STORE_CTX_set_verify_cb(ctx.get(), RecordEveryError);
  BuildRecord record;
  // Must be set before X509_verify_cert runs: without a record the callback would let every error
  // pass unseen. The record lives in this frame, so the context mustn't verify again after the
  // return.
  X509_STORE_CTX_set_ex_data(ctx.get(), RecordIndex(), &record);
  const int result = X509_verify_cert(ctx.get());
  // A build stopped this way has an incomplete record, so the exception is raised before a verdict
  // is drawn from it.
  if (record.failure) {
    ERR_clear_error();
    std::rethrow_exception(record.failure);
  }

  BuiltChain chain;
  // A result of 1 alone proves little here, since the callback answers 1 to errors too.
  chain.Built = result == 1 && !record.anyError;
  if (STACK_OF(X509)* elements = X509_STORE_CTX_get0_chain(ctx.get())) {
    for (int i = 0; i < sk_X509_num(elements); ++i) chain.Elements.push_back(Certificate::Share(sk_X509_value(elements, i)));
  }
  chain.ElementFlags.assign(chain.Elements.size(), 0);
  // With two elements, flags recorded at depth 1 go to ElementFlags[1], and flags at depth 2 go to
  // ChainFlags.
  for (std::size_t depth = 0; depth < record.depthFlags.size(); ++depth) {
    // An error about an issuer that was never found belongs to the chain, not to an element.
    if (depth < chain.ElementFlags.size()) {
      chain.ElementFlags[depth] |= record.depthFlags[depth];
    } else {
      chain.ChainFlags |= record.depthFlags[depth];
    }
  }
  // OpenSSL queues errors per thread; ones left here could be taken by a later TLS call on this
  // thread for its own.
  ERR_clear_error();
  return chain;
}

std::uint32_t VelkorandTrust::ChainLevel(const BuiltChain& chain, TimePoint now) {
  std::uint32_t flags = chain.ChainFlags;
  for (const std::uint32_t element : chain.ElementFlags) flags |= element;
  // Cleared so that ValidAt alone can set it again below. Nothing is lost for a date field that
  // can't be read, because ValidAt answers false for it.
  flags &= ~ChainStatus::NotTimeValid;
  // The root's own dates count as well: an expired root makes the whole chain Expired.
  for (const auto& element : chain.Elements) {
    if (!ValidAt(element, now)) flags |= ChainStatus::NotTimeValid;
  }
  return flags;
}

// The order of the tests ranks the reasons, as several flags can be set at once. 0x10001, a
// partial chain with a bad date, gives Untrusted; 0x4001, a name outside the permitted ones with a
// bad date, gives Expired. The two counts serve only the text for Invalid.
ChainVerdict VelkorandTrust::Classify(std::uint32_t flags, std::size_t elements, std::size_t sent) {
  if (flags & (ChainStatus::PartialChain | ChainStatus::UntrustedRoot | ChainStatus::NotSignatureValid)) {
    return {TrustRefusal::Untrusted, ""};
  }
  if (flags & ChainStatus::NotTimeValid) return {TrustRefusal::Expired, ""};
  if (flags & kNameConstraintFlags) return {TrustRefusal::NameConstraints, ""};
  return {TrustRefusal::Invalid, Flags(flags, elements, sent)};
}

std::string VelkorandTrust::Flags(std::uint32_t flags, std::size_t elements, std::size_t sent) {
  std::string names;
  for (const auto& [flag, name] : kFlagNames) {
    if ((flags & flag) == 0) continue;
    if (!names.empty()) names += ", ";
    names += name;
  }
  if (!names.empty()) return names;
  // Reached when flags is 0, as after an OpenSSL error that FlagFor doesn't map; the counts are
  // then the only clue to what was built.
  return "the chain builder refused it without a reason (" + std::to_string(elements) + " elements; the server sent " +
         std::to_string(sent) + " certificates)";
}

bool VelkorandTrust::ThroughConstrainedIntermediate(const std::vector<Certificate>& chain) {
  // Three elements are the leaf, one intermediate and the root, so chain[1] is the intermediate. A
  // leaf issued directly by the root makes two and a second intermediate makes four, and both are
  // refused.
  if (chain.size() != 3) return false;
  const X509_EXTENSION* constraints = Extension(chain[1], NID_name_constraints);
  // A critical extension obliges a verifier that doesn't understand it to refuse the certificate
  // instead of ignoring the limit, so one not marked critical isn't accepted.
  if (constraints == nullptr || X509_EXTENSION_get_critical(constraints) != 1) return false;
  const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(constraints));
  return PermitsDnsNames({ASN1_STRING_get0_data(value), static_cast<std::size_t>(ASN1_STRING_length(value))});
}

// Descends through the outer SEQUENCE (0x30), the permitted subtrees (0xa0) and one SEQUENCE per
// subtree to the name, where 0x82 marks a DNS name. The bytes 30 0A A0 08 30 06 82 04 61 2E 62 63
// permit "a.bc" and pass with dnsNames at 1. Malformed DER met on this way gives false.
bool VelkorandTrust::PermitsDnsNames(std::span<const std::uint8_t> value) {
  DerReader outer(value);
  std::uint8_t tag = 0;
  std::span<const std::uint8_t> sequence;
  if (!outer.Next(tag, sequence) || tag != 0x30 || !outer.AtEnd()) return false;
  DerReader fields(sequence);
  std::span<const std::uint8_t> permitted;
  // The permitted list is the first field when present, so a value with only excluded names, tag
  // 0xa1, fails: it bars some names but confines the CA to none.
  if (!fields.Next(tag, permitted) || tag != 0xa0) return false;
  DerReader subtrees(permitted);
  int dnsNames = 0;
  while (!subtrees.AtEnd()) {
    std::span<const std::uint8_t> subtree;
    if (!subtrees.Next(tag, subtree) || tag != 0x30) return false;
    DerReader parts(subtree);
    std::span<const std::uint8_t> name;
    // Only the subtree's first item, the name, is read; the optional distances after it are left
    // to OpenSSL's build.
    if (!parts.Next(tag, name)) return false;
    // Other kinds of name, such as an address range, neither count nor refuse, so a list made only
    // of those ends at 0 and fails.
    if (tag == 0x82) {
      if (name.empty()) return false;
      // An IA5String holds 7-bit characters only; anything else is not a DNS name but bad DER.
      if (std::any_of(name.begin(), name.end(), [](std::uint8_t c) { return c > 0x7f; })) return false;
      ++dnsNames;
    }
  }
  return dnsNames > 0;
}

bool VelkorandTrust::ForServerAuth(const Certificate& leaf) {
  auto* usages = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(leaf.Get(), NID_ext_key_usage, nullptr, nullptr));
  // Null means the extension is absent or can't be decoded. A leaf that doesn't state its usages
  // is therefore refused rather than taken as fit for every use.
  if (usages == nullptr) return false;
  bool serverAuth = false;
  for (int i = 0; i < sk_ASN1_OBJECT_num(usages); ++i) {
    serverAuth = serverAuth || OBJ_obj2nid(sk_ASN1_OBJECT_value(usages, i)) == NID_server_auth;
  }
  // The decoded list is the caller's own copy, so its objects are freed along with it.
  sk_ASN1_OBJECT_pop_free(usages, ASN1_OBJECT_free);
  return serverAuth;
}

bool VelkorandTrust::ValidAt(const Certificate& cert, TimePoint time) {
  const auto notBefore = SecondsOf(X509_get0_notBefore(cert.Get()));
  const auto notAfter = SecondsOf(X509_get0_notAfter(cert.Get()));
  if (!notBefore || !notAfter) return false;
  // Certificate times are whole seconds: the time is at or after not-before when its whole second
  // is, and at or before not-after when its whole second is earlier, or the same with no fraction.
  const auto whole = std::chrono::floor<std::chrono::seconds>(time);
  // floor rounds down before 1970 too: half a second before the epoch gives -1, where a plain cast
  // would give 0.
  const std::int64_t second = whole.time_since_epoch().count();
  const bool fraction = time != whole;
  // With not-after at second 100, a time of 100.0 passes and 100.5 fails, though both have 100 as
  // their whole second; the fraction tells them apart.
  return *notBefore <= second && (second < *notAfter || (second == *notAfter && !fraction));
}

bool VelkorandTrust::MatchesHost(const Certificate& leaf, std::string_view host) {
  // X509_check_host reads a length of 0 as a request to measure the string itself, which an empty
  // view may not survive.
  if (host.empty()) return false;
  // The first flag keeps the subject's common name out even when the leaf lists no DNS names, and
  // the second refuses patterns such as "w*.example.com". "*.example.com" matches "a.example.com"
  // but not "a.b.example.com". The result is compared with 1 because errors come back as negative
  // numbers.
  return X509_check_host(leaf.Get(), host.data(), host.size(),
                         X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

bool VelkorandTrust::IsIpAddress(std::string_view host) {
  std::string text(host);
  // "[::1]" is examined as "::1", since inet_pton knows no brackets.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  if (text.empty() || text.find_first_of(" \t\r\n") != std::string::npos) return false;
  unsigned char address[16];
  // inet_pton knows no zones, so "fe80::1%eth0" is tried as "fe80::1"; without a "%" find gives
  // npos and the whole text is kept.
  const std::string withoutZone = text.substr(0, text.find('%'));
  if (inet_pton(AF_INET6, withoutZone.c_str(), address) == 1) return true;
  in_addr v4{};
  // inet_aton takes the short and numeric forms ("127.1", "0x7f.1", "2130706433") that the
  // resolver dials as addresses.
  return inet_aton(text.c_str(), &v4) != 0;
}

// Words a refusal as a clause with no closing stop, which lets DownloadsTrust::Check join the
// system's findings to it. The detail is used for Invalid alone.
std::string VelkorandTrust::Message(TrustRefusal refusal, std::string_view hostView, std::string_view detail) {
  const std::string host(hostView);
  switch (refusal) {
    case TrustRefusal::None:
      return "";
    case TrustRefusal::NoRoot:
      return "there is no Velkorand root CA to check the certificate for " + host + " against";
    case TrustRefusal::IpAddress:
      return "the certificate for " + host +
             " can't be trusted: the client trusts a Velkorand server only by its DNS name, never by IP address";
    case TrustRefusal::Untrusted:
      return "the certificate for " + host + " doesn't chain to the Velkorand root CA";
    case TrustRefusal::Expired:
      return "a certificate in " + host + "'s chain is expired or not yet valid";
    case TrustRefusal::NoConstrainedIntermediate:
      return "the certificate for " + host + " isn't issued through a name-constrained intermediate of the Velkorand root CA";
    case TrustRefusal::NameConstraints:
      return "the certificate for " + host + " names a host its CA may not issue for";
    case TrustRefusal::NotForServerAuth:
      return "the certificate for " + host + " isn't for server authentication";
    case TrustRefusal::WrongName:
      return "the certificate isn't for " + host;
    case TrustRefusal::Invalid:
      return "the certificate for " + host + " was refused: " + std::string(detail);
  }
  return "";
}

}  // namespace velkorand::client::core::networking
