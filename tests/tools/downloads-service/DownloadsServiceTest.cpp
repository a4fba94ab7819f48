// The downloads stand-in serving a packed release to the launcher's downloads handler: the signed
// manifest of a granted channel, which the launcher's acceptance takes, blobs whole and resumed
// with Range and If-Range, and the refusals of missing, forged, expired and misused tokens.
#include "tools/downloads-service/DownloadsService.h"

#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/updates/BuiltInKeys.h"
#include "launcher/core/updates/ManifestAcceptance.h"
#include "tests/support/LocalServices.h"
#include "tests/support/TestHttpsServerClient.h"
#include "tools/release-packer/Gzip.h"
#include "tools/service-kit/Jwt.h"
#include "tools/service-kit/SharedKey.h"

namespace velkorand::tools {
namespace {

namespace fs = std::filesystem;
using launcher::core::account::AccountClient;
using launcher::core::account::AccountResultKind;
using launcher::core::net::HttpRequest;
using namespace std::chrono_literals;

// Fetches manifests and blobs from the downloads service over the launcher's HTTP handler and
// checks status, headers and body. SetUp packs a small game and then signs in at the account
// service, because the downloads service answers only to a signed download token. Get sends a
// request with the token a test chooses, and FirstChunk finds a blob to ask for in the packed
// manifest. The account service issues tokens and the downloads service checks them by the same
// hand-moved clock, so advancing it expires token_.
class DownloadsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path game = home_.Root() / "game";
    fs::create_directories(game / "data");
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete on disk before PackGame reads them.
    std::ofstream(game / "velkorand-stand-in-game") << "#!/bin/sh\necho game\n";
    std::ofstream(game / "data/world.pck") << std::string(3000, 'w');
    packed_ = services_.PackGame(game, "0.1.0");

    AccountClient client(services_.AccountHandler(), services_.AccountOrigin(), 38, log_.Sink(),
                         services_.Clock().Function());
    const auto& demo = services_.Demo();
    const auto challenge = client.PasswordAsync(demo.Email, demo.Password, {});
    const auto login = client.SecondFactorAsync(challenge.Value->Challenge, services_.CurrentCode(),
                                                {"test bench", "linux"}, false, {});
    const auto token = client.DownloadTokenAsync(login.Value->Token, services_.DownloadsOrigin(), {});
    ASSERT_EQ(token.Kind, AccountResultKind::Ok);
    token_ = token.Value->Token;
  }

  // An empty token leaves the Authorization header out altogether, which is how a test sends a
  // request without one.
  tests::FetchResult Get(const std::string& path, const std::string& token,
                         std::vector<launcher::core::net::HttpHeader> headers = {}) {
    HttpRequest request = tests::Get(services_.DownloadsOrigin() + path);
    request.Headers = std::move(headers);
    request.Headers.push_back({"X-Launcher-Build", "38"});
    if (!token.empty()) request.Headers.push_back({"Authorization", "Bearer " + token});
    return tests::Fetch(*handler_, request);
  }

  // Reads the blob's name from the packed manifest, since blobs are addressed by their SHA-256.
  // The at calls throw if the file or chunk is absent, where a plain index would read past the
  // end.
  std::string FirstChunk() const {
    const auto manifest = launcher::core::updates::Manifest::Parse(
        std::span(reinterpret_cast<const std::uint8_t*>(packed_.Payload.data()), packed_.Payload.size()));
    return manifest.Platforms.begin()->second.Game.Files.at(0).Chunks.at(0).Sha256;  // data/world.pck
  }

  tests::TempHome home_;
  tests::LocalServices services_;
  tests::LogLines log_;
  // Members are initialised in the order they are declared and destroyed in reverse, so the
  // handler must stay below services_, which makes it.
  std::unique_ptr<launcher::core::net::IHttpHandler> handler_ = services_.DownloadsHandler();
  PackResult packed_;
  std::string token_;
};

TEST_F(DownloadsServiceTest, ServesTheChannelsSignedManifestWhichTheLauncherAccepts) {
  const auto got = Get("/v1/channels/live/manifest", token_);
  ASSERT_EQ(got.Result.Head.Status, 200);
  const auto trusted = launcher::core::updates::BuiltInKeys::Release();
  // The launcher's own acceptance runs here with its built-in release keys, so a manifest signed
  // with another key would fail the test. The time is the services' clock, not the system's.
  const auto manifest = launcher::core::updates::ManifestAcceptance::Accept(
      std::span(reinterpret_cast<const std::uint8_t*>(got.Body.data()), got.Body.size()), trusted, "live",
      services_.Clock().Now(), std::nullopt);
  EXPECT_EQ(manifest.Sequence, 1);
  EXPECT_EQ(manifest.Platforms.begin()->second.Game.Version, "0.1.0");
  EXPECT_EQ(services_.Downloads().Served("manifest"), 1);
}

TEST_F(DownloadsServiceTest, ServesBlobsWholeOrFromAnOffsetWhileTheEntityTagHolds) {
  const std::string sha = FirstChunk();
  // The quotes are part of an entity tag, so they belong in the comparison and in If-Range.
  const std::string tag = "\"" + sha + "\"";
  const auto whole = Get("/v1/blobs/" + sha, token_);
  ASSERT_EQ(whole.Result.Head.Status, 200);
  // Blobs travel gzip-compressed, so the 3000 bytes appear only after unpacking. The offsets and
  // sizes below count compressed bytes and are taken from whole.Body.
  EXPECT_EQ(Gzip::Decompress(whole.Body), std::string(3000, 'w'));
  EXPECT_EQ(whole.Result.Head.Header("ETag"), tag);

  // The range starts at offset 10, the eleventh byte, and Content-Range names the last offset, not
  // the length: a blob of 40 bytes would give bytes 10-39/40.
  const auto rest = Get("/v1/blobs/" + sha, token_, {{"Range", "bytes=10-"}, {"If-Range", tag}});
  EXPECT_EQ(rest.Result.Head.Status, 206);
  EXPECT_EQ(rest.Body, whole.Body.substr(10));
  EXPECT_EQ(rest.Result.Head.Header("Content-Range"),
            fmt::format("bytes 10-{}/{}", whole.Body.size() - 1, whole.Body.size()));

  // When the tag does not match, the range is ignored and the whole blob comes with 200, so a
  // client never joins the halves of two different blobs.
  const auto otherTag = Get("/v1/blobs/" + sha, token_, {{"Range", "bytes=10-"}, {"If-Range", "\"other\""}});
  EXPECT_EQ(otherTag.Result.Head.Status, 200);
  EXPECT_EQ(otherTag.Body, whole.Body);

  // An offset equal to the size is one past the last byte, so nothing is left to send. The 416
  // still gives the full length, from which a client can tell that it already has everything.
  const auto atEnd =
      Get("/v1/blobs/" + sha, token_, {{"Range", fmt::format("bytes={}-", whole.Body.size())}, {"If-Range", tag}});
  EXPECT_EQ(atEnd.Result.Head.Status, 416);
  EXPECT_EQ(atEnd.Result.Head.Header("Content-Range"), fmt::format("bytes */{}", whole.Body.size()));

  EXPECT_EQ(Get("/v1/blobs/" + std::string(64, 'a'), token_).Result.Head.Status, 404);
  EXPECT_EQ(Get("/v1/blobs/../../etc/passwd", token_).Result.Head.Status, 404);
}

TEST_F(DownloadsServiceTest, ArmedCutsSendPartOfABlobAndDropTheConnection) {
  const std::string sha = FirstChunk();
  // The pattern covers any blob, and the cut answers one request, so the second fetch below gets
  // the blob normally.
  services_.Downloads().Answers().Arm(ArmedAnswer::Cut("GET", "/v1/blobs/*", 5));
  const auto cut = Get("/v1/blobs/" + sha, token_);
  // The client reports the failure and still hands over the 5 bytes that arrived, the part a
  // resumed download would continue from.
  EXPECT_NE(cut.Result.Failure, launcher::core::net::HttpFailure::None);
  EXPECT_EQ(cut.Body.size(), 5u);
  EXPECT_EQ(Get("/v1/blobs/" + sha, token_).Result.Head.Status, 200);
}

TEST_F(DownloadsServiceTest, RefusesTokensThatAreMissingForgedExpiredOrForAnotherUse) {
  const std::string sha = FirstChunk();
  const auto forge = [&](nlohmann::ordered_json claims, const std::vector<std::uint8_t>& key) {
    return Jwt::Sign(claims, key);
  };
  const std::int64_t now = services_.Clock().Now().time_since_epoch() / 1s;
  // These claims are right in every respect and end 60 seconds ahead. The last check before the
  // clock moves shows that they are accepted, so each refusal in the table comes from the one
  // thing its row changes.
  const nlohmann::ordered_json good = {
      {"typ", "download"}, {"aud", services_.DownloadsOrigin()}, {"channels", {"live"}}, {"exp", now + 60}};
  auto otherUse = good;
  otherUse["typ"] = "game-server";
  auto otherService = good;
  otherService["aud"] = "https://localhost:1";
  const struct {
    const char* name;
    std::string token;
    int status;
    const char* word;
  } cases[] = {
      {"none", "", 401, "token_missing"},
      {"another key", forge(good, SharedKey::Random(32)), 401, "token_invalid"},
      {"game-server token", forge(otherUse, services_.TokenKey()), 401, "token_invalid"},
      {"another service's", forge(otherService, services_.TokenKey()), 401, "token_invalid"},
      {"not a token", "abc", 401, "token_invalid"},
  };
  for (const auto& c : cases) {
    const auto got = Get("/v1/blobs/" + sha, c.token);
    EXPECT_EQ(got.Result.Head.Status, c.status) << c.name;
    // Doubled braces are literal ones in fmt, so the first row expects {"error":"token_missing"}.
    EXPECT_EQ(got.Body, fmt::format(R"({{"error":"{}"}})", c.word)) << c.name;
  }
  EXPECT_EQ(Get("/v1/blobs/" + sha, forge(good, services_.TokenKey())).Result.Head.Status, 200);

  // Takes token_ one second past its 900. Its signature still holds, and the separate word lets a
  // client tell a token to renew from one that is invalid.
  services_.Clock().Advance(901s);
  const auto expired = Get("/v1/channels/live/manifest", token_);
  EXPECT_EQ(expired.Result.Head.Status, 401);
  EXPECT_EQ(expired.Body, R"({"error":"token_expired"})");
}

TEST_F(DownloadsServiceTest, AManifestOfAChannelTheTokenDoesNotGrantIsRefused) {
  // The demo account has not redeemed its grant code, so its token lists only live. The token
  // itself is valid, hence 403 and not 401.
  const auto got = Get("/v1/channels/beta/manifest", token_);
  EXPECT_EQ(got.Result.Head.Status, 403);
  EXPECT_EQ(got.Body, R"({"error":"channel_not_granted"})");
  // A refused request must not count as a manifest served.
  EXPECT_EQ(services_.Downloads().Served("manifest"), 0);
}

}  // namespace
}  // namespace velkorand::tools
