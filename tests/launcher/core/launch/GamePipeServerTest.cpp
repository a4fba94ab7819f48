// The game pipe over real Unix sockets, with the stand-in game and the test itself as peers.
#include "launcher/core/launch/GamePipeServer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/UnixSocket.h"
#include "launcher/core/instance/FocusPipe.h"
#include "launcher/core/instance/LaunchFrame.h"
#include "launcher/core/launch/GamePipe.h"
#include "launcher/core/launch/LaunchContract.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogLines.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestChild.h"

namespace velkorand::launcher::core::launch {
namespace {

using namespace std::chrono_literals;
using account::GameToken;
using account::KeeperOutcome;
using account::KeeperState;
using instance::LaunchFrame;
using tests::TestChild;

constexpr uid_t Nobody = 65534;
constexpr const char* Platform = "https://eu.velkorand.test";
// The same text goes both ways: the server sends it first and expects it back.
const std::string Hello = R"({"type":"hello","protocol":1})";
const std::string GameToken7 = "eyJ0.game-token.sig";

std::string Pid(pid_t pid) { return std::to_string(pid); }

// The line for the first refusal. It names the one process that may connect, so tests pass both
// ids.
std::string FullRefusal(const std::string& who, pid_t expected) {
  return fmt::format("[LAUNCHER] the game pipe refused a connection from {}: only the game it started, process {}, "
                     "may connect; listening again",
                     who, expected);
}

// The line for refusals held back since the last one; the count leaves out the connection that
// already had a full line.
std::string Summary(int count, const std::string& latest) {
  return fmt::format("[LAUNCHER] the game pipe refused {} more connections, the latest from {}", count, latest);
}

// What the token source was asked, one entry per call.
struct TokenCall {
  bool Refused;
  // Stays empty unless the game reports a token as refused and names it.
  std::optional<std::string> RefusedJti;
  bool operator==(const TokenCall&) const = default;
};

// Holds one server, the job that runs its loop and a token source that a test can steer. The loop
// and the source run on the job's thread, so what they share with the test is guarded by the
// mutex.
class GamePipeServerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Disposing first is what ends a loop that still waits for a connection; waiting for the job
    // before that could run into its time limit.
    if (server_) server_->Dispose();
    // Tests that never called Serve have no job to wait for.
    if (serve_.Valid()) {
      EXPECT_TRUE(serve_.WaitFor(10s));
    }
  }

  // Makes the callback the server asks for tokens: it records the call, then waits, throws or
  // answers as the fields say. It refers to the fixture, so the loop must have ended before the
  // fixture goes, which TearDown sees to.
  GamePipeServer::TokenSource Tokens() {
    return [this](bool refused, const std::optional<std::string>& jti, std::stop_token) {
      std::unique_lock lock(mutex_);
      calls_.push_back({refused, jti});
      // Announced before the wait below, so a test can tell that a request is under way while its
      // answer is held back.
      called_.notify_all();
      // The wait releases the mutex, which lets the test change hold_. The stop token is ignored
      // here, so only the test ends the wait.
      if (hold_) released_.wait(lock, [this] { return !*hold_; });
      if (fails_) throw std::runtime_error("the keeper broke");
      return next_;
    };
  }

  void Create() {
    server_ = GamePipeServer::Create(name_, Tokens(), log_.Sink(), clock_.Function());
    ASSERT_NE(server_, nullptr);
  }

  // Starts the serve loop on a worker, as the runners do.
  void Serve(pid_t expected) {
    // A copy for the job, which keeps the server alive for as long as the loop runs.
    std::shared_ptr<GamePipeServer> server = server_;
    serve_ = base::Job::Start("game pipe test", [server, expected] { server->ServeAsync(expected, {}); });
  }

  bool Ended() { return serve_.WaitFor(10s); }

  base::UnixSocket Connect() {
    base::UnixSocket socket = base::UnixSocket::Connect(path_, 5s, {}, {});
    // Covers all later reads and writes on this socket, so a server that stays silent makes a test
    // fail, not hang.
    socket.SetDeadline(std::chrono::steady_clock::now() + 10s);
    return socket;
  }

  static void Send(base::UnixSocket& socket, std::string_view body) {
    LaunchFrame::WriteAsync(socket, tests::Bytes(body), {});
  }
  static std::optional<std::string> Receive(base::UnixSocket& socket) {
    const auto body = LaunchFrame::ReadAsync(socket, {});
    if (!body) return std::nullopt;
    return std::string(body->begin(), body->end());
  }
  // True when the peer closed the connection before sending another byte.
  static bool ClosedUnanswered(base::UnixSocket& socket) {
    std::uint8_t byte = 0;
    // A read of 0 is the end of the stream; any byte sent first would give 1.
    return socket.Read({&byte, 1}, {}) == 0;
  }

  // Connects as the game (the test's own process), exchanging hellos.
  base::UnixSocket Greeted() {
    base::UnixSocket socket = Connect();
    // Read before sending, because the server speaks first.
    EXPECT_EQ(Receive(socket), Hello);
    Send(socket, Hello);
    return socket;
  }

  // A stray connection from the test's process: it is closed without a byte.
  void Stray() {
    base::UnixSocket socket = Connect();
    // Waiting for the close also makes a row of strays come strictly one after another.
    EXPECT_TRUE(ClosedUnanswered(socket));
  }

  std::vector<TokenCall> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  std::vector<std::string> GameArguments(std::vector<std::string> extra) const {
    std::vector<std::string> arguments = LaunchContract::Arguments(name_, Platform);
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }

  tests::TempHome home_;
  tests::LogLines log_;
  tests::FakeWallClock clock_;
  const std::string name_ = GamePipe::NewName();
  // Computed from name_, so it has to be declared after it.
  const std::string path_ = instance::FocusPipe::SocketPath(name_);

  std::mutex mutex_;
  std::condition_variable called_;
  std::condition_variable released_;
  std::vector<TokenCall> calls_;
  std::optional<bool> hold_;  // set: a call waits while it holds true
  bool fails_ = false;
  // The answer to each call until a test replaces it; its expiry comes out in the reply as
  // 1800003600.
  GameToken next_{KeeperOutcome::SignedIn(), GameToken7, "player-7", 1'800'003'600, std::nullopt};

  std::shared_ptr<GamePipeServer> server_;
  base::Job serve_;
};

TEST_F(GamePipeServerTest, PipeNamesAreFreshAndShaped) {
  const std::string other = GamePipe::NewName();
  EXPECT_NE(name_, other);
  // Three characters for vk- and 16 hexadecimal digits make 19.
  ASSERT_EQ(name_.size(), 19u);
  EXPECT_EQ(name_.substr(0, 3), "vk-");
  EXPECT_EQ(name_.find_first_not_of("0123456789abcdef", 3), std::string::npos);
}

TEST_F(GamePipeServerTest, AStrayProcessIsRefusedAndTheStartedGameIsGreeted) {
  Create();
  struct stat info {};
  ASSERT_EQ(::lstat(path_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // The wider mask also takes in the set-id and sticky bits, which have to be clear.
  EXPECT_EQ(info.st_mode & 07777, 0600u);  // srw-------

  // Started before Serve, which needs its process id, and kept from connecting until it reads a
  // line. That leaves time for the stray to come first.
  TestChild game(STAND_IN_GAME, GameArguments({"--wait-for-input", "--hold"}));
  EXPECT_EQ(game.ReadLine(), std::string("platform ") + Platform);
  const pid_t gamePid = game.Pid();
  Serve(gamePid);

  // The same program with the right pipe name, but another process: it's the process id that
  // decides.
  TestChild stray(STAND_IN_GAME, {"--launcher-pipe=" + name_});
  const pid_t strayPid = stray.Pid();
  EXPECT_EQ(stray.ReadLine(), "connected");
  EXPECT_EQ(stray.ReadLine(), "the pipe closed before hello");
  EXPECT_EQ(stray.Wait(), 3);
  // A refusal doesn't end the loop: the game is let in on the same name right after.
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{FullRefusal("process " + Pid(strayPid), game.Pid())});

  game.WriteLine("go");
  EXPECT_EQ(game.ReadLine(), "connected");
  EXPECT_EQ(game.ReadLine(), "hello " + Hello);
  EXPECT_EQ(game.ReadLine(), fmt::format("token 1: received, length {}, player player-7, expires 1800003600",
                                         GameToken7.size()));

  // Once the game is in, nobody else can even queue up.
  EXPECT_FALSE(std::filesystem::exists(path_));
  {
    base::UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, path_.size());
    EXPECT_NE(::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // ENOENT means that the file is gone; ECONNREFUSED would mean that it was left behind with
    // nobody listening.
    EXPECT_EQ(errno, ENOENT);
  }
  EXPECT_THROW(base::UnixSocket::Connect(path_, 100ms, {}, {}), base::IoError);

  game.CloseInput();
  EXPECT_EQ(game.Wait(), 0);
  ASSERT_TRUE(Ended());
  // One request, for a start and not for a refused token.
  EXPECT_EQ(Calls(), (std::vector<TokenCall>{{false, std::nullopt}}));
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{
                              FullRefusal("process " + Pid(strayPid), gamePid),
                              "[LAUNCHER] the game connected to its pipe",
                              "[LAUNCHER] gave the game a token for player player-7 (request 1, start or renew)",
                          }));
}


TEST_F(GamePipeServerTest, ABurstOfStraysGivesOneLineThenASummaryWhenTheGameComes) {
  Create();
  TestChild game(STAND_IN_GAME, GameArguments({"--wait-for-input"}));
  const pid_t gamePid = game.Pid();
  Serve(gamePid);
  // The first stray gets the full line, and the other nine are only counted.
  for (int i = 0; i < 10; ++i) Stray();
  const std::string me = "process " + Pid(::getpid());
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{FullRefusal(me, gamePid)});

  game.WriteLine("go");
  EXPECT_EQ(game.Wait(), 0);
  ASSERT_TRUE(Ended());
  const std::vector<std::string> lines = log_.Lines();
  ASSERT_GE(lines.size(), 3u);
  // The nine held back are reported before the line about the game, so the log keeps the order of
  // events. Lines after these three aren't compared.
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{FullRefusal(me, gamePid), Summary(9, me),
                                      "[LAUNCHER] the game connected to its pipe"}));
}

TEST_F(GamePipeServerTest, AStrayAMinuteAfterTheLastLineBringsTheSummary) {
  Create();
  Serve(::getpid() + 100000);  // no such process
  // At the fake clock's starting time: one full line and three counted.
  for (int i = 0; i < 4; ++i) Stray();
  clock_.Advance(59s);
  // The fourth counted, a second short of the minute, so still no new line.
  Stray();
  const std::string me = "process " + Pid(::getpid());
  const pid_t expected = ::getpid() + 100000;
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{FullRefusal(me, expected)});

  // Now 60 seconds have passed since the full line, and the next refusal brings the summary. It
  // counts itself: 3 + 1 + 1 = 5.
  clock_.Advance(1s);
  // Another process this time, so the summary can be seen to name the latest peer and not the
  // first.
  TestChild stray(STAND_IN_GAME, {"--launcher-pipe=" + name_});
  const std::string it = "process " + Pid(stray.Pid());
  EXPECT_EQ(stray.Wait(), 3);
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{FullRefusal(me, expected), Summary(5, it)}));

  // The count starts again from the summary, and the next line waits for another minute.
  Stray();
  clock_.Advance(30s);
  Stray();
  // Ending the server writes out what is still counted: the two strays since the summary, though
  // only 30 seconds have passed.
  server_->Dispose();
  ASSERT_TRUE(Ended());
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{FullRefusal(me, expected), Summary(5, it), Summary(2, me)}));
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(GamePipeServerTest, DisposeWhileWaitingEndsQuietly) {
  Create();
  Serve(::getpid() + 100000);
  server_->Dispose();
  ASSERT_TRUE(Ended());
  // With nothing refused there is no summary to write, and the end itself isn't logged.
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(path_));
  server_->Dispose();  // a second time changes nothing
}

TEST_F(GamePipeServerTest, AServerDisposedBeforeServingNeverListensAgain) {
  Create();
  server_->Dispose();
  EXPECT_FALSE(std::filesystem::exists(path_));
  // The loop has to notice that the server is already disposed and return, even though this
  // process would be let in.
  Serve(::getpid());
  ASSERT_TRUE(Ended());
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(GamePipeServerTest, TheCallersStopEndsTheLoopWithoutALine) {
  Create();
  std::stop_source stop;
  std::shared_ptr<GamePipeServer> server = server_;
  // The stop token is passed in here, unlike in Serve, so the loop ends without Dispose.
  serve_ = base::Job::Start("game pipe test", [server, token = stop.get_token()] { server->ServeAsync(1, token); });
  Stray();
  stop.request_stop();
  ASSERT_TRUE(Ended());
  // The only stray already had its full line, so no refusals are left to sum up when the loop
  // stops.
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{FullRefusal("process " + Pid(::getpid()), 1)});
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(GamePipeServerTest, APipeThatCantBeMadeIsLoggedByItsType) {
  // A folder so deep that the socket path is longer than the kernel takes.
  const std::string deep = home_.Root().string() + "/" + std::string(100, 'd');
  // The folder really exists, which leaves the length of the path as the reason for the failure.
  std::filesystem::create_directories(deep);
  ::setenv("TMPDIR", deep.c_str(), 1);
  // The failure is answered with a null pointer and not with an exception, so a caller has to
  // check for it.
  EXPECT_EQ(GamePipeServer::Create(name_, Tokens(), log_.Sink(), clock_.Function()), nullptr);
  const std::vector<std::string> lines = log_.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "[LAUNCHER] the game pipe couldn't be made (IoError)");
}

TEST_F(GamePipeServerTest, APeerOfAnotherUserIsTurnedAway) {
  // Only root can take on another user's id with setpriv, which the peers below depend on.
  if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
  Create();
  // The execute bit lets the other user pass through the folders to the socket, so that the socket
  // file's own mode is what stops the first attempt.
  std::filesystem::permissions(home_.Root(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  std::filesystem::permissions(home_.Tmp(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  TestChild game(STAND_IN_GAME, GameArguments({"--wait-for-input"}));
  const pid_t gamePid = game.Pid();
  Serve(gamePid);

  // The socket file lets only its owner in.
  const std::string user = std::to_string(Nobody);
  const std::vector<std::string> asNobody = {"--reuid=" + user, "--regid=" + user, "--clear-groups", STAND_IN_GAME,
                                             "--launcher-pipe=" + name_};
  {
    TestChild other("/usr/bin/setpriv", asNobody);
    // Connecting needs write permission on the socket file, which mode 0600 denies; the listener
    // never sees this attempt.
    EXPECT_EQ(other.ReadLine(), "the pipe failed (IoError)");
    EXPECT_EQ(other.Wait(), 3);
  }
  // And one that gets through all the same is turned away by the listener.
  ASSERT_EQ(::chmod(path_.c_str(), 0666), 0);
  {
    TestChild other("/usr/bin/setpriv", asNobody);
    EXPECT_EQ(other.ReadLine(), "the pipe failed (ForeignPeer)");
    EXPECT_EQ(other.Wait(), 3);
  }
  game.WriteLine("go");
  EXPECT_EQ(game.Wait(), 0);
  ASSERT_TRUE(Ended());
  const std::vector<std::string> lines = log_.Lines();
  ASSERT_GE(lines.size(), 2u);
  // Only the second attempt reached the listener, hence one line. It names no process id, as this
  // peer was turned away before the check against the game's.
  EXPECT_EQ(lines[0], FullRefusal("a peer the OS turned away (another user)", gamePid));
  EXPECT_EQ(lines[1], "[LAUNCHER] the game connected to its pipe");
}

// ---- after admission: the test's own process is the game ----

struct HelloCase {
  const char* name;
  std::optional<std::string> first;  // none: the game closes its end instead
};

// Runs on the same fixture, once for each first message the game might send.
class GamePipeHelloTest : public GamePipeServerTest, public ::testing::WithParamInterface<HelloCase> {};

TEST_P(GamePipeHelloTest, AnythingButHelloInProtocolOneClosesThePipe) {
  Create();
  Serve(::getpid());
  base::UnixSocket socket = Connect();
  EXPECT_EQ(Receive(socket), Hello);
  if (GetParam().first) {
    Send(socket, *GetParam().first);
  } else {
    // Closes only the sending side, so the test can still read how the server ends the connection.
    ASSERT_EQ(::shutdown(socket.Fd(), SHUT_WR), 0);
  }
  EXPECT_TRUE(ClosedUnanswered(socket));
  ASSERT_TRUE(Ended());
  // No line says that the game connected: that one is written only after a valid hello.
  EXPECT_EQ(log_.Lines(),
            std::vector<std::string>{"[LAUNCHER] the game didn't say hello in protocol 1; the game pipe is closed"});
  // No second connection in this run.
  EXPECT_THROW(base::UnixSocket::Connect(path_, 100ms, {}, {}), base::IoError);
}

// The protocol has to be the number 1, so 2, the text "1" and 1.5 all fail, and the type is
// compared with its case. The names become part of the test names, so they must be unique and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, GamePipeHelloTest,
                         ::testing::Values(HelloCase{"Protocol2", R"({"type":"hello","protocol":2})"},
                                           HelloCase{"ProtocolText", R"({"type":"hello","protocol":"1"})"},
                                           HelloCase{"ProtocolFraction", R"({"type":"hello","protocol":1.5})"},
                                           HelloCase{"CapitalType", R"({"type":"Hello","protocol":1})"},
                                           HelloCase{"TokenFirst", R"({"type":"token","id":1})"},
                                           HelloCase{"EmptyFrame", ""}, HelloCase{"Closed", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GamePipeServerTest, AnswersEachReadableRequestInTurnAndSkipsTheRest) {
  Create();
  Serve(::getpid());
  base::UnixSocket game = Greeted();
  // The next four frames get no answer: an id that is text, no id, an unknown type and no JSON at
  // all. The pipe stays open, and the first reply read below is the one for id 7.
  Send(game, R"({"type":"token","id":"7"})");
  Send(game, R"({"type":"token"})");
  Send(game, R"({"type":"status","id":7})");
  Send(game, "not json");
  Send(game, R"({"type":"token","id":7})");
  EXPECT_EQ(Receive(game), R"({"type":"token","id":7,"player_id":"player-7","token":")" + GameToken7 +
                               R"(","expires_at":1800003600})");
  Send(game, R"({"type":"token","id":8,"reason":"refused","refused_jti":"jti-1"})");
  EXPECT_EQ(Receive(game), R"({"type":"token","id":8,"player_id":"player-7","token":")" + GameToken7 +
                               R"(","expires_at":1800003600})");
  {
    // The token source reads next_ on the server's thread, so it is replaced under the mutex.
    std::lock_guard lock(mutex_);
    next_ = GameToken{KeeperOutcome{KeeperState::SignedOut, "account_disabled", "Disabled."}, std::nullopt, "", 0,
                      std::nullopt};
  }
  // The reason is compared with its case, so Refused counts as an ordinary request, and a
  // refused_jti that isn't text is ignored. The keeper's account_disabled reaches the game as
  // disabled.
  Send(game, R"({"type":"token","id":9,"reason":"Refused","refused_jti":5})");
  EXPECT_EQ(Receive(game), R"({"type":"token_error","id":9,"error":"disabled"})");
  ASSERT_EQ(::shutdown(game.Fd(), SHUT_WR), 0);
  EXPECT_TRUE(ClosedUnanswered(game));
  ASSERT_TRUE(Ended());

  // Seven frames were sent, but only the three with a usable id reached the token source.
  EXPECT_EQ(Calls(), (std::vector<TokenCall>{{false, std::nullopt}, {true, "jti-1"}, {false, std::nullopt}}));
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{
                              "[LAUNCHER] the game connected to its pipe",
                              "[LAUNCHER] gave the game a token for player player-7 (request 7, start or renew)",
                              "[LAUNCHER] gave the game a token for player player-7 (request 8, refused)",
                              "[LAUNCHER] gave the game no token (request 9): disabled",
                          }));
  // The game closed its end: nothing listens on the name any more.
  EXPECT_THROW(base::UnixSocket::Connect(path_, 100ms, {}, {}), base::IoError);
}

TEST_F(GamePipeServerTest, AFrameOverTheLimitEndsThePipe) {
  Create();
  Serve(::getpid());
  base::UnixSocket game = Greeted();
  // The length comes first, lowest byte first: 0x70 + 0x11 * 256 + 0x01 * 65536 = 112 + 4352 +
  // 65536. No body follows, so the header alone has to end the pipe.
  const std::uint8_t header[] = {0x70, 0x11, 0x01, 0x00};  // 70000
  game.Write(header, {});
  EXPECT_TRUE(ClosedUnanswered(game));
  ASSERT_TRUE(Ended());
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"[LAUNCHER] the game connected to its pipe",
                                                    "[LAUNCHER] the game pipe ended: LaunchFrameException"}));
}

TEST_F(GamePipeServerTest, AFailingTokenSourceEndsThePipe) {
  // Set before the loop starts, so no other thread reads it yet.
  fails_ = true;
  Create();
  Serve(::getpid());
  base::UnixSocket game = Greeted();
  Send(game, R"({"type":"token","id":1})");
  // The game gets no error reply, only the close. The log names the exception's type and leaves
  // out its message.
  EXPECT_TRUE(ClosedUnanswered(game));
  ASSERT_TRUE(Ended());
  EXPECT_EQ(log_.Lines(), (std::vector<std::string>{"[LAUNCHER] the game connected to its pipe",
                                                    "[LAUNCHER] the game pipe ended: runtime_error"}));
}

TEST_F(GamePipeServerTest, ARunThatEndsDuringARequestSendsNoAnswer) {
  hold_ = true;
  Create();
  Serve(::getpid());
  base::UnixSocket game = Greeted();
  Send(game, R"({"type":"token","id":1})");
  {
    std::unique_lock lock(mutex_);
    // Makes sure the request has reached the token source; disposing earlier would test a server
    // that is merely waiting for a frame.
    ASSERT_TRUE(called_.wait_for(lock, 10s, [this] { return !calls_.empty(); }));
  }
  // Has to return while the token source is still held, since the release comes only afterwards;
  // waiting here for the request would never end.
  server_->Dispose();
  {
    std::lock_guard lock(mutex_);
    hold_ = false;
  }
  released_.notify_all();
  // The source does return a token now, but the run is over: nothing is sent, and the log has no
  // line about a token given.
  EXPECT_TRUE(ClosedUnanswered(game));
  ASSERT_TRUE(Ended());
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{"[LAUNCHER] the game connected to its pipe"});
}

}  // namespace
}  // namespace velkorand::launcher::core::launch
