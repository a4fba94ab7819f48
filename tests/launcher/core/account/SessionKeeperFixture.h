/*
 * Gives account tests a keeper whose network, time and storage they steer. A test scripts replies
 * with Answer, builds the keeper with Keeper, hands it a session through AdoptAsync, then checks
 * outcomes, recorded requests and the item left in the store. Login builds the value passed in
 * directly, while LoginJson builds the refresh reply read off the wire. Keeper must be called
 * before Remembered, which reads the store Keeper chose, and a reference from one Keeper call dies
 * with the next.
 */
#pragma once
// A session keeper wired to a real account client that talks HTTPS to a scriptable server on
// loopback, with hand-moved clocks and a real remembered-sign-in store (an owner-only file in a
// temporary settings folder unless a test hands in another secret store).
#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/networking/VelkorandRoot.h"
#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/SessionCodec.h"
#include "launcher/core/account/SessionKeeper.h"
#include "launcher/core/account/SessionStores.h"
#include "launcher/core/account/UnixFileSecret.h"
#include "launcher/core/net/AccountHttp.h"
#include "tests/support/LogLines.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestHttpsServer.h"
#include "tests/support/TestPki.h"

namespace velkorand::launcher::core::account {

using namespace std::chrono_literals;

inline constexpr const char* kSessionA = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline constexpr const char* kSessionB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
inline constexpr const char* kRefreshPath = "/api/v1/auth/account/refresh";
inline constexpr const char* kServerTokenPath = "/api/v1/auth/account/server-token";

class SessionKeeperFixture : public ::testing::Test {
 protected:
  static constexpr std::int64_t kNow = 1'800'000'000;  // the wall clock's start, Unix seconds

  void SetUp() override { server_ = std::make_unique<tests::TestHttpsServer>(pki_.Served()); }
  void TearDown() override {
    // The keeper goes first, so its transfers are stopped while the server they talk to still
    // exists.
    keeper_.reset();
    server_.reset();
  }

  std::shared_ptr<ISecretStore> FileSecrets() {
    return std::make_shared<UnixFileSecret>(settings_.string(), SessionStores::Item);
  }

  std::shared_ptr<AccountClient> Client(std::string origin = {}) {
    auto handler = net::AccountHttp::Handler(
        log_.Sink(), "ACCOUNT", {.Root = client::core::networking::VelkorandRoot::Read(pki_.RootCert.Pem())});
    return std::make_shared<AccountClient>(std::move(handler), origin.empty() ? server_->Origin() : origin, 38,
                                           log_.Sink(), wall_.Function());
  }

  // A new keeper over the secret store (the owner-only file by default).
  SessionKeeper& Keeper(std::shared_ptr<ISecretStore> secrets = {}) {
    // Drops the old keeper before another is built over the same file.
    keeper_.reset();
    secrets_ = secrets ? std::move(secrets) : FileSecrets();
    keeper_ = std::make_unique<SessionKeeper>(Client(), std::make_shared<SecretSessionStore>(secrets_),
                                              wall_.Function(), [this] { return mono_.Now().time_since_epoch(); });
    return *keeper_;
  }

  // Token expiry is wall time while the keeper also reads a steady clock, so both must move by the
  // same amount.
  void Advance(std::chrono::seconds by) {
    wall_.Advance(by);
    mono_.Advance(by);
  }

  // The session outlives its access token by a day: expiresAt of kNow + 200 gives a session end of
  // kNow + 86600.
  static LoginAnswer Login(const std::string& token, std::int64_t expiresAt, const std::string& sessionId = kSessionA,
                           const std::string& refresh = "refresh-1") {
    return LoginAnswer{"player-7", token, expiresAt, refresh, sessionId, expiresAt + 86400, std::nullopt};
  }
  // Takes refresh before sessionId, the reverse of Login; both are strings, so a swap compiles.
  // Values go in unescaped and must hold no quotes or backslashes.
  static std::string LoginJson(const std::string& token, std::int64_t expiresAt,
                               const std::string& refresh = "refresh-2", const std::string& sessionId = kSessionA) {
    return fmt::format(R"({{"player_id":"player-7","token":"{}","expires_at":{},"refresh_token":"{}",)"
                       R"("session_id":"{}","session_expires_at":{}}})",
                       token, expiresAt, refresh, sessionId, expiresAt + 86400);
  }
  static std::string Refusal(const std::string& word) { return fmt::format(R"({{"error":"{}"}})", word); }

  void Answer(const std::string& method, const std::string& path, tests::ScriptedAnswer answer) {
    server_->On(method, path, [answer](const tests::RecordedRequest&) { return answer; });
  }

  std::vector<tests::RecordedRequest> RequestsTo(const std::string& path) const {
    std::vector<tests::RecordedRequest> found;
    for (auto& request : server_->Requests())
      if (request.Path == path) found.push_back(request);
    return found;
  }

  // The remembered item as the store keeps it now.
  std::optional<RememberedSession> Remembered() const {
    // Goes round the keeper to the stored bytes; an absent item and one that doesn't decode both
    // give nullopt.
    const SecretRead read = secrets_->Load();
    return read.Bytes ? SessionCodec::Decode(*read.Bytes) : std::nullopt;
  }

  // home_ comes before settings_, whose initialiser uses it, and keeper_ comes last so that it is
  // destroyed before the clocks it reads through this fixture.
  tests::TempHome home_;
  std::filesystem::path settings_ = home_.ConfigHome() / "velkorand-launcher";
  tests::TestPki pki_ = tests::TestPki::Standard();
  std::unique_ptr<tests::TestHttpsServer> server_;
  tests::FakeWallClock wall_{std::chrono::system_clock::time_point(std::chrono::seconds(kNow))};
  tests::FakeSteadyClock mono_;
  tests::LogLines log_;
  std::shared_ptr<ISecretStore> secrets_;
  std::unique_ptr<SessionKeeper> keeper_;
};

}  // namespace velkorand::launcher::core::account
