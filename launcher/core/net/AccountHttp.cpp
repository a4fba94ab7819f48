/*
 * Builds HTTP handlers that decide on server certificates through a callback given to CurlHandler.
 * Handler judges the chain with VelkorandTrust against a single root, while DownloadsHandler also
 * feeds the system trust's verdict into DownloadsTrust. In both, returning normally means
 * acceptance; a refusal is logged with its reason and then thrown as CertificateRefusedException.
 */
#include "launcher/core/net/AccountHttp.h"

#include "client/core/networking/CertificateRefusedException.h"
#include "client/core/networking/PlatformHandler.h"
#include "client/core/networking/VelkorandTrust.h"
#include "launcher/core/net/CurlHandler.h"
#include "launcher/core/net/SystemTrust.h"

namespace velkorand::launcher::core::net {

using namespace client::core::networking;

namespace {

// The get0 call lends a pointer that the context still owns. A missing context and a missing leaf
// both come back as nullopt, which CheckPrivate refuses.
std::optional<Certificate> LeafOf(X509_STORE_CTX* offered) {
  X509* leaf = offered != nullptr ? X509_STORE_CTX_get0_cert(offered) : nullptr;
  if (leaf == nullptr) return std::nullopt;
  return Certificate::Share(leaf);
}

// Hands out a clock rather than a time, so a long-lived handler judges each certificate at the
// moment it is offered.
std::function<std::chrono::system_clock::time_point()> ClockOf(const TrustSettings& settings) {
  if (settings.Now) return settings.Now;
  return [] { return std::chrono::system_clock::now(); };
}

}  // namespace

void AccountHttp::CheckPrivate(const RootReading& root, const std::optional<Certificate>& leaf,
                               const std::vector<Certificate>& sent, const std::string& host,
                               std::chrono::system_clock::time_point now, const std::string& tag,
                               const LogSink& log) {
  const std::string prefix = "[" + tag + "] certificate refused: ";
  // The order matters: the leaf is dereferenced only once both it and the root are known to exist.
  if (!root.Root) {
    log(prefix + "no bundled Velkorand root");
  } else if (!leaf) {
    log(prefix + "none sent");
  } else {
    const TrustVerdict verdict = VelkorandTrust::Verify(root.Root, *leaf, sent, host, now);
    // The only accepting exit; every other path logs its reason and falls through to the throw.
    if (verdict.Refusal == TrustRefusal::None) return;
    log(prefix + std::string(TrustRefusalName(verdict.Refusal)));
  }
  throw CertificateRefusedException();
}

void AccountHttp::CheckDownloads(const RootReading& root, const std::optional<Certificate>& leaf,
                                 const std::vector<Certificate>& sent, const std::string& host,
                                 std::chrono::system_clock::time_point now, PolicyErrors system,
                                 const LogSink& log) {
  // Root and leaf are passed on even when absent, so unlike in CheckPrivate the verdict on those
  // cases lies with DownloadsTrust.
  const DownloadsVerdict verdict = DownloadsTrust::Check(root.Root, leaf, sent, host, now, system);
  if (verdict.Accepted) return;
  log("[DOWNLOADS] certificate refused: " + verdict.Message);
  throw CertificateRefusedException();
}

std::unique_ptr<IHttpHandler> AccountHttp::Handler(LogSink log, std::string tag, TrustSettings settings) {
  // The callback runs after this function has returned, so it captures copies of the root and the
  // clock, never references to `settings`.
  const RootReading root = settings.Root ? *settings.Root : VelkorandRoot::BuiltIn();
  auto now = ClockOf(settings);
  return std::make_unique<CurlHandler>(
      [root, now, tag = std::move(tag), log = std::move(log)](X509_STORE_CTX* offered, const std::string& host) {
        CheckPrivate(root, LeafOf(offered), PlatformHandler::SentChain(offered), host, now(), tag, log);
      });
}

std::unique_ptr<IHttpHandler> AccountHttp::DownloadsHandler(LogSink log, TrustSettings settings) {
  const RootReading root = settings.Root ? *settings.Root : VelkorandRoot::BuiltIn();
  auto now = ClockOf(settings);
  // Built once per handler, not per connection; copies of the callback share this one read-only
  // instance.
  auto system = std::make_shared<const SystemTrust>(settings.SystemCaFile);
  return std::make_unique<CurlHandler>(
      [root, now, system, log = std::move(log)](X509_STORE_CTX* offered, const std::string& host) {
        const auto leaf = LeafOf(offered);
        const auto sent = PlatformHandler::SentChain(offered);
        CheckDownloads(root, leaf, sent, host, now(), system->Verdict(leaf, sent, host), log);
      });
}

}  // namespace velkorand::launcher::core::net
