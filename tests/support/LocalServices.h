#pragma once
// The three local service stand-ins running in the test's process, on free loopback ports with the
// build's development certificate, on one hand-moved wall clock: the account service (seeded with
// its demo accounts), the downloads service over a release folder the release packer writes into,
// and the platform services of two game servers. The launcher's own clients reach them with the
// handlers and built-in root they use in the product. Construct and destroy on the test's thread;
// the services answer on their connection threads.
//
//   LocalServices services;
//   services.PackGame(folder, "0.1.0");                 // a signed release for "live"
//   AccountClient client(Handler(), services.AccountOrigin(), 38, log, services.Clock().Function());
//   ... client.SecondFactorAsync(challenge, services.CurrentCode(), ...) ...
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/net/HttpHandler.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogLines.h"
#include "tests/support/RequestHold.h"
#include "tests/support/TempHome.h"
#include "tools/account-service/AccountService.h"
#include "tools/downloads-service/DownloadsService.h"
#include "tools/platform-service/PlatformService.h"
#include "tools/release-packer/ReleasePacker.h"
#include "tools/service-kit/HttpsServer.h"

namespace velkorand::tests {

class LocalServices {
 public:
  // The clock starts at the real time, so that released manifests' expiries are in the future.
  LocalServices();
  ~LocalServices();
  LocalServices(const LocalServices&) = delete;
  LocalServices& operator=(const LocalServices&) = delete;

  tools::AccountService& Account() { return *account_; }
  tools::DownloadsService& Downloads() { return *downloads_; }
  tools::PlatformService& Platform(int index) { return *platforms_.at(static_cast<std::size_t>(index)); }
  const tools::DemoSeed& Demo() const { return demo_; }
  FakeWallClock& Clock() { return clock_; }
  // Every line the services logged.
  LogLines& Log() { return log_; }
  // The holds every request to the three services passes first (none hold anything until asked).
  RequestHold& Holds() { return holds_; }

  std::string AccountOrigin() const { return accountServer_->Origin(); }
  std::string DownloadsOrigin() const { return downloadsServer_->Origin(); }
  std::string PlatformOrigin(int index) const { return platformServers_.at(static_cast<std::size_t>(index))->Origin(); }
  const std::filesystem::path& Releases() const { return releases_; }
  const std::vector<std::uint8_t>& TokenKey() const { return tokenKey_; }

  // The demo account's authenticator code at the services' clock now.
  std::string CurrentCode() const { return CodeFor(demo_.TotpSecret); }
  std::string CodeFor(const std::string& secret) const;
  // Moves the clock to the start of the next authenticator step, so the next code is a new one.
  void NextCodeStep();

  // Packs `folder` as a release of `channel` into the downloads service's folder, signed with the
  // build's development primary key, for this machine's platform.
  tools::PackResult PackGame(const std::filesystem::path& folder, const std::string& version,
                             const std::string& launch = "velkorand-stand-in-game",
                             const std::string& channel = "live");

  // Signs the demo account in through `client` with its password and the current authenticator
  // code; the answer to adopt. Throws std::runtime_error when the service refuses.
  launcher::core::account::LoginAnswer SignInDemo(launcher::core::account::AccountClient& client);

  // The handlers the launcher uses for the account and downloads services.
  std::unique_ptr<launcher::core::net::IHttpHandler> AccountHandler();
  std::unique_ptr<launcher::core::net::IHttpHandler> DownloadsHandler();

 private:
  TempHome home_;
  std::filesystem::path releases_;
  FakeWallClock clock_;
  LogLines log_;
  RequestHold holds_;
  std::vector<std::uint8_t> tokenKey_;
  std::unique_ptr<tools::DownloadsService> downloads_;
  std::unique_ptr<tools::HttpsServer> downloadsServer_;
  std::vector<std::unique_ptr<tools::PlatformService>> platforms_;
  std::vector<std::unique_ptr<tools::HttpsServer>> platformServers_;
  std::unique_ptr<tools::AccountService> account_;
  std::unique_ptr<tools::HttpsServer> accountServer_;
  tools::DemoSeed demo_;
};

}  // namespace velkorand::tests
