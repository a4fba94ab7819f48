// The stand-in game started as a child with the launch contract, getting its tokens over the
// pipe from a real session keeper that talks HTTPS to a scripted account service.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "launcher/core/base/Job.h"
#include "launcher/core/launch/GamePipe.h"
#include "launcher/core/launch/GamePipeServer.h"
#include "launcher/core/launch/LaunchContract.h"
#include "tests/launcher/core/account/SessionKeeperFixture.h"
#include "tests/support/TestChild.h"

namespace velkorand::launcher::core::launch {
namespace {

using namespace std::chrono_literals;
using account::kServerTokenPath;
using tests::ScriptedAnswer;
using tests::TestChild;

constexpr const char* Platform = "https://eu.velkorand.test";
// A game-server token whose claims name "jti-1"; a secret that must never be written down.
const std::string Secret = "eyJhbGciOiJFZERTQSJ9.eyJqdGkiOiJqdGktMSIsInN1YiI6InBsYXllci03In0.c2lnbmF0dXJl";

class StandInGameTest : public account::SessionKeeperFixture {
 protected:
  void TearDown() override {
    if (server_) server_->Dispose();
    if (serve_.Valid()) {
      EXPECT_TRUE(serve_.WaitFor(10s));
    }
    SessionKeeperFixture::TearDown();
  }

  // Starts the game with the contract and `extra` options, and serves its pipe from the keeper.
  std::unique_ptr<TestChild> Start(account::SessionKeeper& keeper, std::vector<std::string> extra) {
    const std::string name = GamePipe::NewName();
    server_ = GamePipeServer::Create(
        name,
        [&keeper](bool refused, const std::optional<std::string>& jti, std::stop_token stop) {
          return keeper.ServerTokenAsync("eu-1", refused, jti, stop);
        },
        log_.Sink());
    EXPECT_NE(server_, nullptr);
    std::vector<std::string> arguments = LaunchContract::Arguments(name, Platform);
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto game = std::make_unique<TestChild>(STAND_IN_GAME, arguments);
    std::shared_ptr<GamePipeServer> server = server_;
    const pid_t pid = game->Pid();
    serve_ = base::Job::Start("game pipe", [server, pid] { server->ServeAsync(pid, {}); });
    return game;
  }

  // Everything the game printed until it ended.
  static std::vector<std::string> Output(TestChild& game) {
    std::vector<std::string> lines;
    while (std::optional<std::string> line = game.ReadLine()) lines.push_back(*line);
    return lines;
  }

  std::shared_ptr<GamePipeServer> server_;
  base::Job serve_;
};

TEST_F(StandInGameTest, TheGameGetsItsTokenFromTheSessionKeeper) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("access-1", kNow + 3600), "ayla", false, {});
  Answer("POST", kServerTokenPath,
         ScriptedAnswer::Json(200, fmt::format(R"({{"token":"{}","expires_at":{}}})", Secret, kNow + 900)));

  auto game = Start(keeper, {"--fullscreen", "--tokens=2"});
  const std::string received =
      fmt::format("received, length {}, player player-7, expires {}", Secret.size(), kNow + 900);
  EXPECT_EQ(Output(*game), (std::vector<std::string>{
                               std::string("platform ") + Platform,
                               "option --fullscreen",
                               "connected",
                               R"(hello {"type":"hello","protocol":1})",
                               "token 1: " + received,
                               "token 2: " + received,
                           }));
  EXPECT_EQ(game->Wait(), 0);
  ASSERT_TRUE(serve_.WaitFor(10s));

  // The second request was answered from the token the keeper kept.
  const auto requests = RequestsTo(kServerTokenPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].Body.find(R"("server_id":"eu-1")"), std::string::npos) << requests[0].Body;
  EXPECT_TRUE(log_.Has("[LAUNCHER] gave the game a token for player player-7 (request 2, start or renew)"));
  for (const std::string& line : log_.Lines()) EXPECT_EQ(line.find(Secret), std::string::npos) << line;
}

TEST_F(StandInGameTest, ARefusedTokenIsReplacedAndTheGameExitsWithItsCode) {
  auto& keeper = Keeper();
  keeper.AdoptAsync(Login("access-1", kNow + 3600), "ayla", false, {});
  Answer("POST", kServerTokenPath,
         ScriptedAnswer::Json(200, fmt::format(R"({{"token":"{}","expires_at":{}}})", Secret, kNow + 900)));
  keeper.ServerTokenAsync("eu-1", false, std::nullopt, {});

  auto game = Start(keeper, {"--refused-jti=jti-1", "--exit-code=7", "--run-for=10"});
  const std::vector<std::string> output = Output(*game);
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.back(), fmt::format("token 1: received, length {}, player player-7, expires {}", Secret.size(),
                                       kNow + 900));
  EXPECT_EQ(game->Wait(), 7);
  ASSERT_TRUE(serve_.WaitFor(10s));
  // The kept token was the refused one, so the keeper asked for another.
  EXPECT_EQ(RequestsTo(kServerTokenPath).size(), 2u);
  EXPECT_TRUE(log_.Has("[LAUNCHER] gave the game a token for player player-7 (request 1, refused)"));
}

TEST_F(StandInGameTest, WithoutASessionTheGameHearsItIsSignedOut) {
  auto& keeper = Keeper();
  auto game = Start(keeper, {});
  const std::vector<std::string> output = Output(*game);
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.back(), "token_error 1: signed_out");
  EXPECT_EQ(game->Wait(), 0);
  ASSERT_TRUE(serve_.WaitFor(10s));
  EXPECT_TRUE(log_.Has("[LAUNCHER] gave the game no token (request 1): signed_out"));
  EXPECT_TRUE(RequestsTo(kServerTokenPath).empty());
}

TEST_F(StandInGameTest, AGameWithoutAPipeSaysSoAndFails) {
  TestChild game(STAND_IN_GAME, {std::string("--platform-url=") + Platform});
  EXPECT_EQ(Output(game), (std::vector<std::string>{std::string("platform ") + Platform, "no launcher pipe given"}));
  EXPECT_EQ(game.Wait(), 2);
}

}  // namespace
}  // namespace velkorand::launcher::core::launch
