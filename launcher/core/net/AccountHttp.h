#pragma once
// The HTTP handlers of the launcher's services, each with its certificate check: the account
// and status handlers trust only the built-in root's private chain; the downloads handler also
// trusts what the operating system trusts. Every refusal is logged once per handshake with the
// handler's tag and fails the request with CertificateRefusedException as its cause. Handlers
// never follow redirects. Building is cheap; the handlers are safe to use from several threads.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/networking/Certificate.h"
#include "client/core/networking/DownloadsTrust.h"
#include "client/core/networking/VelkorandRoot.h"
#include "launcher/core/net/HttpHandler.h"

namespace velkorand::launcher::core::net {

// A line to log, without its line break.
using LogSink = std::function<void(std::string_view line)>;

// What tests change about a handler's check; the launcher leaves every member empty.
struct TrustSettings {
  std::optional<client::core::networking::RootReading> Root = {};  // none: the built-in root
  std::function<std::chrono::system_clock::time_point()> Now = {};  // none: the system clock (UTC)
  std::optional<std::string> SystemCaFile = {};                   // downloads: none = the system's store
};

class AccountHttp {
 public:
  // tag: "ACCOUNT" for the account service, "STATUS" for the platform status services.
  static std::unique_ptr<IHttpHandler> Handler(LogSink log, std::string tag, TrustSettings settings = {});
  static std::unique_ptr<IHttpHandler> DownloadsHandler(LogSink log, TrustSettings settings = {});

  // The two checks over what a handshake offered; they return to accept and throw
  // CertificateRefusedException to refuse, after logging the refusal.
  static void CheckPrivate(const client::core::networking::RootReading& root,
                           const std::optional<client::core::networking::Certificate>& leaf,
                           const std::vector<client::core::networking::Certificate>& sent, const std::string& host,
                           std::chrono::system_clock::time_point now, const std::string& tag, const LogSink& log);
  static void CheckDownloads(const client::core::networking::RootReading& root,
                             const std::optional<client::core::networking::Certificate>& leaf,
                             const std::vector<client::core::networking::Certificate>& sent, const std::string& host,
                             std::chrono::system_clock::time_point now,
                             client::core::networking::PolicyErrors system, const LogSink& log);
};

}  // namespace velkorand::launcher::core::net
