// The stand-in programs run as the demo runs them, each a real child process on a free loopback
// port: the release packer packs a release, the three services start and say where they serve,
// the demo account's printed password and the totp command's code sign in through the launcher's
// account client, the packed manifest comes through the downloads service and is accepted, the
// status client reads a game server, an armed answer through the control route refuses one
// request, and a restarted account service still knows the session it saved.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <map>
#include <regex>

#include <fmt/format.h>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/base/Hex.h"
#include "launcher/core/base/OffsetDateTime.h"
#include "launcher/core/net/AccountHttp.h"
#include "launcher/core/status/StatusClient.h"
#include "launcher/core/updates/BuiltInKeys.h"
#include "launcher/core/updates/ManifestAcceptance.h"
#include "tests/support/LogLines.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestChild.h"
#include "tests/support/TestHttpsServerClient.h"
#include "tools/service-kit/SharedKey.h"

namespace velkorand::tools {
namespace {

namespace fs = std::filesystem;
using launcher::core::account::AccountClient;
using launcher::core::account::AccountResultKind;
using tests::TestChild;

// Reads lines until one starts with `prefix`; answers the rest of that line.
std::string After(TestChild& child, const std::string& prefix) {
  // Lines before the match are consumed, so callers must ask for lines in the order the child
  // prints them. When the output ends without a match the test is marked failed, but it goes on
  // with an empty string.
  while (const auto line = child.ReadLine()) {
    if (line->rfind(prefix, 0) == 0) return line->substr(prefix.size());
  }
  ADD_FAILURE() << "no line starting with " << prefix;
  return {};
}

// Keeps scheme, host and port and drops whatever follows the digits. Text without such an origin
// gives an empty string, not a failure.
std::string OriginIn(const std::string& text) {
  std::smatch match;
  const std::regex origin("https://localhost:[0-9]+");
  return std::regex_search(text, match, origin) ? match.str() : std::string();
}

// Waits for the child to end after the signal, so a service started afterwards doesn't overlap the
// old process that used the same state file.
int Stop(TestChild& child) {
  ::kill(child.Pid(), SIGTERM);
  return child.Wait();
}

// Holds the paths and origins that one child process hands to the next. The path members are built
// from home_, so home_ must stay declared before them. The origins are empty until a test has read
// them from the services' output.
class StandInProgramsTest : public ::testing::Test {
 protected:
  // Makes a game folder of exactly two files; the packer's output is checked for that count, so
  // another file here changes the expected line.
  void SetUp() override {
    fs::create_directories(game_ / "data");
    std::ofstream(game_ / "velkorand-stand-in-game") << "#!/bin/sh\n";
    // A file made through std::ofstream has no execute bit. perm_options::add keeps the
    // permissions it already has.
    fs::permissions(game_ / "velkorand-stand-in-game", fs::perms::owner_exec, fs::perm_options::add);
    std::ofstream(game_ / "data/world.pck") << "world";
  }

  // Call it only once downloads_ and two entries of platforms_ are filled, since the entries are
  // indexed unchecked. Port 0 lets the system pick a free port, so accountOrigin_ is read anew on
  // each start, and a client for a restarted service must be made after this returns. The key and
  // state paths stay the same across starts.
  std::unique_ptr<TestChild> StartAccount() {
    auto account = std::make_unique<TestChild>(
        ACCOUNT_SERVICE,
        std::vector<std::string>{"--port=0", "--token-key=" + key_.string(), "--downloads-origin=" + downloads_,
                                 "--platform-origin=" + platforms_[0], "--platform-origin=" + platforms_[1],
                                 "--state=" + (home_.Root() / "accounts.json").string()});
    accountOrigin_ = OriginIn(After(*account, "[ACCOUNT] serving "));
    return account;
  }

  std::shared_ptr<AccountClient> Client() {
    return std::make_shared<AccountClient>(launcher::core::net::AccountHttp::Handler(log_.Sink(), "ACCOUNT"),
                                           accountOrigin_, 38, log_.Sink());
  }

  tests::TempHome home_;
  tests::LogLines log_;
  fs::path game_ = home_.Root() / "game";
  fs::path releases_ = home_.Root() / "releases";
  fs::path key_ = home_.Root() / "token.key";
  fs::path control_ = home_.Root() / "control.key";
  std::string downloads_;
  std::vector<std::string> platforms_;
  std::string accountOrigin_;
};

TEST_F(StandInProgramsTest, TheDemoServicesServeAWholeConversation) {
  TestChild packer(RELEASE_PACKER, {"--game=" + game_.string(), "--version=0.1.0", "--launch=velkorand-stand-in-game",
                                    "--channel=live", "--out=" + releases_.string()});
  EXPECT_NE(After(packer, "[PACK] live 0.1.0 sequence 1: ").find("2 files"), std::string::npos);
  EXPECT_EQ(packer.Wait(), 0);

  // One process serves both game servers, one for each --port. EU is read before NA because
  // After() discards the lines it passes.
  TestChild platform(PLATFORM_SERVICE, {"--port=0", "--port=0"});
  platforms_.push_back(OriginIn(After(platform, "[PLATFORM] Velkorand EU serving ")));
  platforms_.push_back(OriginIn(After(platform, "[PLATFORM] Velkorand NA serving ")));
  // Gets the same token key file as the account service, which is how a download token issued
  // there is accepted here. It starts first because the account service needs its origin as an
  // argument.
  TestChild downloads(DOWNLOADS_SERVICE, {"--releases=" + releases_.string(), "--token-key=" + key_.string(),
                                          "--port=0", "--control-key=" + control_.string()});
  downloads_ = OriginIn(After(downloads, "[DOWNLOADS] serving "));
  auto account = StartAccount();
  // The address has 19 characters (4 + 1 + 9 + 5), so the cut drops anything printed after it on
  // the line.
  const std::string email = After(*account, "[ACCOUNT] demo account: ").substr(0, 19);
  const std::string password = After(*account, "[ACCOUNT] demo password: ");
  const std::string secret = After(*account, "[ACCOUNT] demo authenticator secret: ");
  ASSERT_EQ(email, "demo@velkorand.test");

  // Made just before the sign-in, because a time-based code is good only for a short while.
  TestChild totp(TOTP_COMMAND, {secret});
  const auto code = totp.ReadLine();
  ASSERT_TRUE(code);
  EXPECT_EQ(totp.Wait(), 0);

  auto client = Client();
  // The password alone yields a challenge, not a session: the tokens come from the second step,
  // which sends the challenge back with the code.
  const auto challenge = client->PasswordAsync(email, password, {});
  ASSERT_EQ(challenge.Kind, AccountResultKind::Ok) << challenge.Word << challenge.Message;
  const auto login = client->SecondFactorAsync(challenge.Value->Challenge, *code, {"bench", "linux"}, true, {});
  ASSERT_EQ(login.Kind, AccountResultKind::Ok) << login.Word;
  const auto me = client->MeAsync(login.Value->Token, {});
  ASSERT_EQ(me.Kind, AccountResultKind::Ok);
  // The two servers match the two --platform-origin arguments, and the channel's origin is the
  // --downloads-origin one.
  ASSERT_EQ(me.Value->Servers.size(), 2u);
  EXPECT_EQ(me.Value->Channels.at(0).DownloadsOrigin, downloads_);

  // The manifest request carries this token, asked for with the downloads origin, and not the
  // login token itself.
  const auto token = client->DownloadTokenAsync(login.Value->Token, downloads_, {});
  ASSERT_EQ(token.Kind, AccountResultKind::Ok) << token.Word;
  auto handler = launcher::core::net::AccountHttp::DownloadsHandler(log_.Sink());
  auto request = tests::Get(downloads_ + "/v1/channels/live/manifest");
  request.Headers = {{"Authorization", "Bearer " + token.Value->Token}};
  const auto manifest = tests::Fetch(*handler, request);
  ASSERT_EQ(manifest.Result.Head.Status, 200);
  const auto trusted = launcher::core::updates::BuiltInKeys::Release();
  // Checks the bytes as received against the built-in release keys and the channel name. The
  // version that comes out is the one given to the packer at the start.
  const auto accepted = launcher::core::updates::ManifestAcceptance::Accept(
      std::span(reinterpret_cast<const std::uint8_t*>(manifest.Body.data()), manifest.Body.size()), trusted, "live",
      std::chrono::system_clock::now(), std::nullopt);
  EXPECT_EQ(accepted.Platforms.begin()->second.Game.Version, "0.1.0");

  // An armed refusal through the control route answers the next request only.
  auto arm = tests::Get(downloads_ + "/stand-in/v1/answers");
  arm.Method = "POST";
  arm.Body = R"({"method":"GET","path":"/v1/channels/live/manifest","status":503,"error":"maintenance"})";
  // Same file as the downloads service's --control-key; the route takes the key as lowercase hex.
  const auto key = SharedKey::LoadOrCreate(control_);
  const std::string hex = launcher::core::base::Hex::Lower(key);
  arm.Headers = {{"Authorization", "Bearer " + hex}};
  EXPECT_EQ(tests::Fetch(*handler, arm).Result.Head.Status, 204);
  EXPECT_EQ(tests::Fetch(*handler, request).Result.Head.Status, 503);
  EXPECT_EQ(tests::Fetch(*handler, request).Result.Head.Status, 200);
  arm.Headers = {{"Authorization", "Bearer " + std::string(64, '0')}};
  EXPECT_EQ(tests::Fetch(*handler, arm).Result.Head.Status, 403);

  // Asks the second origin, so the NA server of the shared process is seen to answer too.
  launcher::core::status::StatusClient status(launcher::core::net::AccountHttp::Handler(log_.Sink(), "STATUS"),
                                              platforms_[1], 38, log_.Sink(),
                                              [] { return launcher::core::base::OffsetDateTime::Now(); });
  EXPECT_EQ(status.ReadAsync({}).Kind, launcher::core::status::StatusKind::Up);

  // A restarted account service reads its saved accounts and sessions back.
  EXPECT_EQ(Stop(*account), 0);
  account = StartAccount();
  // The refresh token came from the first process, so the second can know it only through the
  // state file. Client() is called again because the port may have changed.
  const auto refreshed = Client()->RefreshAsync(login.Value->RefreshToken, {});
  EXPECT_EQ(refreshed.Kind, AccountResultKind::Ok) << refreshed.Word;

  EXPECT_EQ(Stop(*account), 0);
  EXPECT_EQ(Stop(downloads), 0);
  EXPECT_EQ(Stop(platform), 0);
}

TEST_F(StandInProgramsTest, TheTotpCommandReadsTheSecretFromItsInputWhenNotGiven) {
  // Fixes the time so the code doesn't depend on the clock: with TOTP's usual 30-second step, 59 /
  // 30 gives counter 1.
  TestChild totp(TOTP_COMMAND, {"--at=59"});
  // The spaces between the groups of four are not part of the secret, so the command has to skip
  // them.
  totp.WriteLine("GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ");
  totp.CloseInput();
  EXPECT_EQ(totp.ReadLine(), "287082");
  EXPECT_EQ(totp.Wait(), 0);

  // Base32 has only letters and the digits 2 to 7, so the "!" makes this secret invalid. Exit code
  // 2 sets the refusal apart from the 0 of a printed code.
  TestChild refused(TOTP_COMMAND, {"not base32!"});
  EXPECT_EQ(refused.Wait(), 2);
}

}  // namespace
}  // namespace velkorand::tools
