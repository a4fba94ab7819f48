/*
 * Turns the embedded PEM text into the root certificate, or into a sentence saying why it can't
 * serve as one. FromResource fetches the bytes, and Read takes them through OneCertificate,
 * Certificate::FromDer and RootProblem, stopping at the first that objects. BuiltIn runs that path
 * for the client library's own resource and keeps the outcome. A problem found on the way is
 * returned as text beside an empty result.
 */
#include "client/core/networking/VelkorandRoot.h"

#include <openssl/bio.h>
#include <openssl/x509v3.h>

#include <memory>

namespace velkorand::resources {
std::span<const std::uint8_t> Velkorand_RootCA_pem();
}

namespace velkorand::client::core::networking {
namespace {

constexpr std::string_view kSubject =
    "The Velkorand root CA certificate (client/core/networking/velkorand-root-ca.pem)";

std::string Problem(std::string_view ending) { return std::string(kSubject) + std::string(ending); }

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// RFC 7468 content: base64 with white space between the characters and "=" padding at the end.
std::optional<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
  // Each character adds six bits, and a byte comes off the top once eight are held. In "TWFu", "T"
  // is 19 and "W" is 22: after both, 12 bits are held, 0x4D is written and 4 bits stay for the
  // next byte.
  std::vector<std::uint8_t> bytes;
  std::uint32_t accumulator = 0;
  int bits = 0;
  int padding = 0;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = Base64Value(c);
    // Data after a "=" is refused, so padding can only close the text.
    if (value < 0 || padding > 0) return std::nullopt;
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(accumulator >> bits));
      // Dropping the bits already written keeps the accumulator within 12 bits, however long the
      // text is.
      accumulator &= (1u << bits) - 1;
    }
  }
  // Six bits left over mean a lone character in the last group, too few for a byte: "TWFuT" fails,
  // while "TWE" leaves two bits and passes.
  if (padding > 2 || bits >= 6) return std::nullopt;
  return bytes;
}

// XN_FLAG_DN_REV prints the name's parts in reverse of their encoded order, and masking out
// ASN1_STRFLGS_ESC_MSB keeps non-ASCII characters from being escaped.
std::string NameText(X509_NAME* name) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  X509_NAME_print_ex(bio.get(), name, 0,
                     XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_DN_REV | XN_FLAG_FN_SN |
                         (ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB));
  char* data = nullptr;
  // The BIO owns this buffer and doesn't end it with a null, so the text is copied by its size
  // before the BIO is freed on return.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::vector<std::uint8_t> NameBytes(X509_NAME* name) {
  // Starting from null makes OpenSSL allocate the buffer, which is why it is released with
  // OPENSSL_free after the copy.
  unsigned char* data = nullptr;
  const int size = i2d_X509_NAME(name, &data);
  if (size <= 0) return {};
  std::vector<std::uint8_t> bytes(data, data + size);
  OPENSSL_free(data);
  return bytes;
}

}  // namespace

VelkorandRoot::ResourceLibrary VelkorandRoot::ClientLibrary() {
  return [](std::string_view name) -> std::optional<std::span<const std::uint8_t>> {
    if (name == kResourceName) return resources::Velkorand_RootCA_pem();
    return std::nullopt;
  };
}

RootReading VelkorandRoot::FromResource(const ResourceLibrary& library, std::string_view name) {
  // Calling an empty std::function would throw, so one is treated like a library that doesn't hold
  // the name.
  const auto resource = library ? library(name) : std::nullopt;
  if (!resource) return {std::nullopt, Problem(" is missing from this build")};
  return Read(std::string_view(reinterpret_cast<const char*>(resource->data()), resource->size()));
}

RootReading VelkorandRoot::Read(std::string_view pem) {
  const CertificateBytes bytes = OneCertificate(pem);
  if (!bytes.Der) return {std::nullopt, bytes.Problem};
  std::string error;
  auto cert = Certificate::FromDer(*bytes.Der, &error);
  if (!cert) return {std::nullopt, Problem(" is unreadable: " + error)};
  if (std::string problem = RootProblem(*cert); !problem.empty()) return {std::nullopt, problem};
  return {std::move(cert), ""};
}

// Walks the PEM blocks in order and goes on after the first certificate, so that a second one is
// noticed. Text between blocks is skipped. A complete block with another label, such as "PRIVATE
// KEY", is refused whether it stands before or after the certificate.
CertificateBytes VelkorandRoot::OneCertificate(std::string_view pem) {
  constexpr std::string_view begin = "-----BEGIN ";
  constexpr std::string_view dashes = "-----";
  std::optional<std::vector<std::uint8_t>> found;
  std::size_t cursor = 0;
  while (true) {
    const std::size_t start = pem.find(begin, cursor);
    if (start == std::string_view::npos) break;
    const std::size_t labelStart = start + begin.size();
    const std::size_t labelEnd = pem.find(dashes, labelStart);
    if (labelEnd == std::string_view::npos) break;
    const std::string label(pem.substr(labelStart, labelEnd - labelStart));
    // A line break in the label means the dashes found belong to a later line, so the search
    // resumes just past this "-----BEGIN ".
    if (label.find('\n') != std::string::npos) {
      cursor = labelStart;
      continue;
    }
    const std::string end = "-----END " + label + "-----";
    const std::size_t contentStart = labelEnd + dashes.size();
    const std::size_t endAt = pem.find(end, contentStart);
    if (endAt == std::string_view::npos) break;
    if (label != "CERTIFICATE") {
      return {std::nullopt, Problem(" holds a " + label + ": it must hold the root's public certificate only")};
    }
    if (found) return {std::nullopt, Problem(" holds more than one certificate: it must hold the root's only")};
    found = DecodeBase64(pem.substr(contentStart, endAt - contentStart));
    if (!found) return {std::nullopt, Problem(" is unreadable: its base64 content is malformed")};
    cursor = endAt + end.size();
  }
  if (!found) {
    return {std::nullopt,
            Problem(" holds no certificate: the owner copies the root's public certificate there from Tamrel")};
  }
  return {std::move(found), ""};
}

std::string VelkorandRoot::RootProblem(const Certificate& cert) {
  auto* constraints =
      static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(cert.Get(), NID_basic_constraints, nullptr, nullptr));
  // The pointer is null when the extension is absent or can't be decoded, and both count as not a
  // CA; the free below accepts null.
  const bool isCa = constraints != nullptr && constraints->ca != 0;
  BASIC_CONSTRAINTS_free(constraints);
  if (!isCa) return Problem(" is not a CA certificate");
  X509_NAME* issuer = X509_get_issuer_name(cert.Get());
  // Self-issued means that subject and issuer have the same DER bytes, so names that read alike
  // but use different string types count as different.
  if (NameBytes(X509_get_subject_name(cert.Get())) != NameBytes(issuer)) {
    return Problem(" is not a root: it is issued by \"" + NameText(issuer) + "\"");
  }
  return "";
}

const RootReading& VelkorandRoot::BuiltIn() {
  static const RootReading reading = FromResource(ClientLibrary(), kResourceName);
  return reading;
}

}  // namespace velkorand::client::core::networking
