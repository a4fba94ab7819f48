/*
 * Starts a downloads service, two platform services and an account service, each behind its own
 * HTTPS server, and helps tests publish a release and sign in. The constructor follows the order
 * of need: a server must exist before its origin is known, and the account service comes last
 * because its options carry the other origins. The services share one clock and one log, and
 * requests pass the same holds first. PackGame writes into the folder the downloads service was
 * given, while CodeFor and SignInDemo work out codes from the shared clock.
 */
#include "tests/support/LocalServices.h"

#include <stdexcept>

#include "launcher/core/net/AccountHttp.h"
#include "launcher/core/updates/ManifestAcceptance.h"
#include "tests/support/TestPki.h"
#include "tools/service-kit/Base32.h"
#include "tools/service-kit/SharedKey.h"
#include "tools/service-kit/Totp.h"

namespace velkorand::tests {
namespace {

using tools::HttpExchange;
using tools::ServerRequest;

}  // namespace

LocalServices::LocalServices()
    : releases_(home_.Root() / "releases"),
      clock_(std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now())),
      tokenKey_(tools::SharedKey::Random(tools::SharedKey::Bytes)) {
  const tools::ServerTls tls = tools::ServerTls::Development();
  // The handler keeps a raw service pointer, so the service must outlive the server that calls it.
  // When Pass answers false, the handler returns without calling the service.
  const auto serve = [this](auto* service) {
    return [this, service](const ServerRequest& request, HttpExchange& exchange) {
      if (holds_.Pass(request, exchange)) service->Handle(request, exchange);
    };
  };

  downloads_ = std::make_unique<tools::DownloadsService>(releases_, tokenKey_, log_.Sink(), clock_.Function());
  downloadsServer_ = std::make_unique<tools::HttpsServer>(tls, serve(downloads_.get()));
  // The origin can be told to the service only now, since it comes from the server just made.
  downloads_->SetOrigin(downloadsServer_->Origin());

  tools::ServerProfile eu;
  eu.Name = "Velkorand EU";
  eu.BasePlayers = 700;
  eu.PeakPlayers = 1500;
  eu.Seed = 7;
  eu.MinClientVersion = 20261116153012ull;
  eu.News = {"Weekend siege: double score.", "The northern pass is open again."};
  tools::ServerProfile na;
  na.Name = "Velkorand NA";
  na.BasePlayers = 250;
  na.PeakPlayers = 900;
  na.Seed = 11;
  na.News = {"Guild tournament sign-ups close on Friday."};
  // The order here fixes the indexes: eu becomes 0 and na 1, which the PlatformOrigin calls below
  // rely on.
  for (auto& profile : {eu, na}) {
    platforms_.push_back(std::make_unique<tools::PlatformService>(profile, log_.Sink(), clock_.Function()));
    platformServers_.push_back(std::make_unique<tools::HttpsServer>(tls, serve(platforms_.back().get())));
  }

  tools::AccountServiceOptions options;
  for (const char* channel : {"live", "beta", "test"}) options.Offered.DownloadsOrigins[channel] = DownloadsOrigin();
  options.Offered.Servers = {{"eu-1", "Velkorand EU", PlatformOrigin(0), {"live", "beta"}},
                             {"na-1", "Velkorand NA", PlatformOrigin(1), {"live"}}};
  options.TokenKey = tokenKey_;
  options.Clock = clock_.Function();
  options.Log = log_.Sink();
  account_ = std::make_unique<tools::AccountService>(std::move(options));
  accountServer_ = std::make_unique<tools::HttpsServer>(tls, serve(account_.get()));
  account_->SetOrigin(AccountOrigin());
  demo_ = account_->SeedDemo();
}

LocalServices::~LocalServices() {
  // The servers first: no connection thread may still be inside a service that goes. (A request
  // still held ends unanswered as its server stops.)
  accountServer_.reset();
  platformServers_.clear();
  downloadsServer_.reset();
}

// A secret that can't be decoded gives an empty key rather than an error, so the caller still gets
// a code.
std::string LocalServices::CodeFor(const std::string& secret) const {
  const auto key = tools::Base32::Decode(secret);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock_.Now().time_since_epoch()).count();
  return tools::Totp::Code(key.value_or(std::vector<std::uint8_t>{}), now);
}

void LocalServices::NextCodeStep() {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock_.Now().time_since_epoch()).count();
  // If SecondsLeft answers 12, the clock moves on 12 seconds, for the services as well as for
  // CodeFor.
  clock_.Advance(std::chrono::seconds(tools::Totp::SecondsLeft(now)));
}

tools::PackResult LocalServices::PackGame(const std::filesystem::path& folder, const std::string& version,
                                          const std::string& launch, const std::string& channel) {
  using launcher::core::updates::ManifestAcceptance;
  tools::PackRequest request;
  request.GameFolder = folder;
  request.Version = version;
  request.Launch = launch;
  request.Channel = channel;
  request.Platforms = {ManifestAcceptance::PlatformId(2, ManifestAcceptance::OsArchitecture()).value_or("linux-x64")};
  request.LauncherBuild = 38;
  // The 30 days count from the shared clock, so a test that moves it on by more than that has an
  // expired release.
  request.Expires = clock_.Now() + std::chrono::hours(24 * 30);
  request.Keys = {tools::SigningKey::FromPrivatePem(TrustFile("manifest-primary.key.pem"))};
  request.Output = releases_;
  return tools::ReleasePacker::Pack(request);
}

// A code depends only on the secret and the time step, so two sign-ins within one step send the
// same code; call NextCodeStep between them for a different one.
launcher::core::account::LoginAnswer LocalServices::SignInDemo(launcher::core::account::AccountClient& client) {
  const auto challenge = client.PasswordAsync(demo_.Email, demo_.Password, {});
  if (!challenge.Value) throw std::runtime_error("the account stand-in refused the demo password");
  const auto login =
      client.SecondFactorAsync(challenge.Value->Challenge, CurrentCode(), {"test bench", "linux"}, false, {});
  if (!login.Value) throw std::runtime_error("the account stand-in refused the demo account's code");
  return *login.Value;
}

std::unique_ptr<launcher::core::net::IHttpHandler> LocalServices::AccountHandler() {
  return launcher::core::net::AccountHttp::Handler(log_.Sink(), "ACCOUNT");
}

std::unique_ptr<launcher::core::net::IHttpHandler> LocalServices::DownloadsHandler() {
  return launcher::core::net::AccountHttp::DownloadsHandler(log_.Sink());
}

}  // namespace velkorand::tests
