// The launcher's downloads client and download credential against the stand-ins, as the install
// engine will use them: the token comes from the account stand-in through the session keeper, the
// manifest is accepted with the built-in keys, blobs arrive inflated and checked, a cut blob is
// resumed, and an expired token is replaced once the downloads stand-in refuses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/SecretSessionStore.h"
#include "launcher/core/account/SessionKeeper.h"
#include "launcher/core/account/SessionStores.h"
#include "launcher/core/account/UnixFileSecret.h"
#include "launcher/core/updates/AccountDownloadCredential.h"
#include "launcher/core/updates/BuiltInKeys.h"
#include "launcher/core/updates/ChannelNotGrantedException.h"
#include "launcher/core/updates/DownloadsClient.h"
#include "launcher/core/updates/ManifestAcceptance.h"
#include "tests/support/LocalServices.h"

namespace velkorand::tools {
namespace {

namespace fs = std::filesystem;
namespace account = launcher::core::account;
namespace updates = launcher::core::updates;
using namespace std::chrono_literals;

// Runs the launcher's downloads client against local account and downloads services. SetUp packs a
// small game and signs the demo account in, so the session keeper holds a session before a test
// asks for a download token. Requests then go from the client through the shared credential, which
// is built on the keeper and the account client, and an accepted manifest supplies the hashes and
// sizes that blob requests need. The keeper and the credential take their time from the services'
// clock, so a test ages a token by advancing that clock instead of waiting.
class LauncherDownloadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path game = home_.Root() / "game";
    fs::create_directories(game / "data");
    std::ofstream(game / "velkorand-stand-in-game") << "#!/bin/sh\necho game\n";
    // A long run with a distinct tail, 5000 + 3 = 5003 bytes, so a blob that lost its end can't
    // compare equal. The temporary stream closes at the end of the statement, which puts the bytes
    // on disk before PackGame reads the folder.
    std::ofstream(game / "data/world.pck") << std::string(5000, 'w') + "end";
    services_.PackGame(game, "0.2.0");

    // A fatal failure in SetUp keeps the test body from running, so a failed sign-in shows up here
    // and not as a puzzling token error later.
    ASSERT_EQ(keeper_->AdoptAsync(services_.SignInDemo(*client_), services_.Demo().Email, false, {}).State,
              account::KeeperState::SignedIn);
  }

  updates::DownloadsClient Downloads() {
    // Each call makes a new wrapper, but all of them share the fixture's credential_.
    auto credential = std::make_shared<updates::AccountDownloadCredential::OriginCredential>(
        credential_, services_.DownloadsOrigin());
    return updates::DownloadsClient(services_.DownloadsOrigin(), 38, credential, services_.DownloadsHandler(),
                                    log_.Sink(), mono_);
  }

  // Each call sends a new manifest request, which lets the token test use it as its probe.
  // Acceptance is judged at the services' time, not the machine's.
  updates::Manifest Accepted(updates::DownloadsClient& downloads) {
    const auto envelope = downloads.ManifestAsync("live", {});
    const auto trusted = updates::BuiltInKeys::Release();
    return updates::ManifestAcceptance::Accept(envelope, trusted, "live", services_.Clock().Now(), std::nullopt);
  }

  // Members are initialised in the order declared: the clients below take handlers, origins and
  // clocks from services_ and the sink from log_, the keeper needs client_, and the credential
  // needs both. Reordering them would hand out objects not yet built.
  tests::TempHome home_;
  tests::LocalServices services_;
  tests::LogLines log_;
  // Reads the same clock as the wall time function, so one Advance moves both kinds of time by the
  // same amount.
  account::TokenLife::MonoClock mono_ = [this] { return services_.Clock().Now().time_since_epoch(); };
  std::shared_ptr<account::AccountClient> client_ = std::make_shared<account::AccountClient>(
      services_.AccountHandler(), services_.AccountOrigin(), 38, log_.Sink(), services_.Clock().Function());
  std::shared_ptr<account::SessionKeeper> keeper_ = std::make_shared<account::SessionKeeper>(
      client_,
      std::make_shared<account::SecretSessionStore>(std::make_shared<account::UnixFileSecret>(
          (home_.ConfigHome() / "velkorand-launcher").string(), account::SessionStores::Item)),
      services_.Clock().Function(), mono_);
  std::shared_ptr<updates::AccountDownloadCredential> credential_ =
      std::make_shared<updates::AccountDownloadCredential>(keeper_, client_, services_.Clock().Function(), mono_);
};

TEST_F(LauncherDownloadsTest, TheManifestIsAcceptedAndEveryChunkArrivesInflatedAndChecked) {
  auto downloads = Downloads();
  const updates::Manifest manifest = Accepted(downloads);
  const auto& release = manifest.Platforms.begin()->second;
  EXPECT_EQ(release.Game.Version, "0.2.0");
  std::string world;
  // Files are listed in byte order of their paths, so index 0 is data/world.pck: 'd' sorts before
  // the 'v' of the other file. Chunks are appended in manifest order, which is their order in the
  // file.
  for (const auto& chunk : release.Game.Files.at(0).Chunks) {
    const auto bytes = downloads.BlobAsync(chunk.Sha256, chunk.Size, {});
    world.append(bytes.begin(), bytes.end());
  }
  EXPECT_EQ(world, std::string(5000, 'w') + "end");
}

TEST_F(LauncherDownloadsTest, ABlobCutOffIsResumedFromTheBytesHeld) {
  auto downloads = Downloads();
  // Copied, not bound by reference into the manifest: the manifest is a temporary that is gone at
  // the end of this statement.
  const auto chunk = Accepted(downloads).Platforms.begin()->second.Game.Files.at(0).Chunks.at(0);
  // One armed answer spoils one request. The blob is then served twice, first cut and then
  // continued, and the 206 shows that the second request asked for a range and not for the whole
  // blob.
  services_.Downloads().Answers().Arm(ArmedAnswer::Cut("GET", "/v1/blobs/*", 20));
  const auto bytes = downloads.BlobAsync(chunk.Sha256, chunk.Size, {});
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(5000, 'w') + "end");
  EXPECT_EQ(services_.Downloads().Served("blob"), 2);
  EXPECT_TRUE(services_.Log().Has("[DOWNLOADS] GET /v1/blobs/" + chunk.Sha256 + ": 206"));
}

TEST_F(LauncherDownloadsTest, ATokenNearItsEndIsRenewedAndARefusedOneIsReplacedOnce) {
  // Reads the log afresh at each call and compares whole lines, status included, so only token
  // requests answered with 200 count.
  const auto tokensAsked = [&] {
    const auto lines = services_.Log().Lines();
    return std::count(lines.begin(), lines.end(), "[ACCOUNT] POST /api/v1/auth/account/download-token: 200");
  };
  auto downloads = Downloads();
  Accepted(downloads);
  EXPECT_EQ(tokensAsked(), 1);
  Accepted(downloads);
  EXPECT_EQ(tokensAsked(), 1);  // kept while fresh

  // Past its end on the services' clock the credential asks again (the keeper refreshes first).
  services_.Clock().Advance(901s);
  Accepted(downloads);
  EXPECT_EQ(tokensAsked(), 2);

  // A token the downloads service refuses is replaced, and the request made once more.
  services_.Downloads().Answers().Arm(ArmedAnswer::Refusal("GET", "/v1/channels/live/manifest", 401, "token_expired"));
  // The caller sees no error from the 401: the credential fetches a third token and the repeated
  // request succeeds. The sequence is still 1 because SetUp packed a single release.
  EXPECT_EQ(Accepted(downloads).Sequence, 1);
  EXPECT_EQ(tokensAsked(), 3);
  EXPECT_TRUE(services_.Log().Has("[DOWNLOADS] GET /v1/channels/live/manifest: 401"));
}

TEST_F(LauncherDownloadsTest, AChannelTheAccountIsNotGrantedIsRefusedByTheDownloadsService) {
  auto downloads = Downloads();
  // The refusal surfaces from the fetch itself, before there is an envelope to accept, so Accepted
  // isn't needed here.
  EXPECT_THROW(downloads.ManifestAsync("beta", {}), updates::ChannelNotGrantedException);
}

}  // namespace
}  // namespace velkorand::tools
