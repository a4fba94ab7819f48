#pragma once
// The services' own root certificate, built into the client library. Every private-chain check
// (VelkorandTrust) anchors on it alone. The built-in root is read once per process, on first use;
// the readers are pure and safe from any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/networking/Certificate.h"

namespace velkorand::client::core::networking {

// A root certificate, or none and the reason ("" when all is well).
struct RootReading {
  std::optional<Certificate> Root;
  std::string Problem;
};

struct CertificateBytes {
  std::optional<std::vector<std::uint8_t>> Der;
  std::string Problem;
};

class VelkorandRoot {
 public:
  static constexpr std::string_view kResourceName = "Velkorand.RootCA.pem";
  // The resources of a library by name; none for a name it doesn't hold.
  using ResourceLibrary = std::function<std::optional<std::span<const std::uint8_t>>(std::string_view name)>;

  // The resources embedded in this client library.
  static ResourceLibrary ClientLibrary();
  static RootReading FromResource(const ResourceLibrary& library, std::string_view name);
  static RootReading Read(std::string_view pem);
  static CertificateBytes OneCertificate(std::string_view pem);
  // "" for a self-issued CA certificate, else why it can't be a root.
  static std::string RootProblem(const Certificate& cert);

  // The built-in root, read from ClientLibrary() on the first call (one thread reads, the others
  // wait); a failed read is kept, not retried.
  static const RootReading& BuiltIn();
};

}  // namespace velkorand::client::core::networking
