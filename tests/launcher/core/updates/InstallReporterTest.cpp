/*
 * Runs an InstallReporter against a scripted test server and checks which run ends are posted,
 * kept for later, dropped or held to one report. A test scripts the answers with AnswerWith, feeds
 * run ends through End or asks for a retry with Send, then compares the bodies the server recorded
 * with the reporter's queue. Both helpers wait for the reporter, so the checks look at a settled
 * state. Wall and monotonic time come from fake clocks that a test moves by hand. The last test
 * drives the resend timer with its own wait function, so no real interval has to pass.
 */
#include "launcher/core/updates/InstallReporter.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/core/account/SecretSessionStore.h"
#include "launcher/core/updates/InstallReportTimer.h"
#include "tests/launcher/core/account/SessionKeeperFixture.h"

namespace velkorand::launcher::core::updates {
namespace {

using namespace std::chrono_literals;

constexpr const char* kReportPath = "/api/v1/auth/account/install-report";
// The bytes 0xA0 to 0xAF in hex, which is what the byte source in MakeIdFile yields for a count of
// 16.
constexpr const char* kInstallId = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

class InstallReporterTest : public account::SessionKeeperFixture {
 protected:
  void SetUp() override {
    account::SessionKeeperFixture::SetUp();
    client_ = Client();
    sessions_ = std::make_shared<account::SessionKeeper>(client_, std::make_shared<account::SecretSessionStore>(FileSecrets()),
                                                       wall_.Function(), [this] { return mono_.Now().time_since_epoch(); });
    std::filesystem::create_directories(settings_);
    installId_ = MakeIdFile(settings_);
    reporter_ = std::make_unique<InstallReporter>(
        client_, sessions_, installId_, wall_.Function(), [this] { return mono_.Now().time_since_epoch(); },
        [this](const std::string& problem) {
          // The callback takes mutex_, so a test must not hold it while it waits in End or Send.
          std::lock_guard lock(mutex_);
          ended_.push_back(problem);
        },
        [this] { return fmt::format("r{}", ++reports_); });
    server_->On("POST", kReportPath, [this](const tests::RecordedRequest&) {
      std::lock_guard lock(mutex_);
      // The front answer is used up while others follow it; the last one stays in the deque and
      // repeats. With {500, 204} the first post gets 500 and all later ones 204.
      const tests::ScriptedAnswer answer = answers_.size() > 1 ? answers_.front() : answers_.back();
      if (answers_.size() > 1) answers_.pop_front();
      return answer;
    });
    SignIn();
  }
  void TearDown() override {
    // The reporter's callbacks use mutex_ and ended_, which are declared after reporter_ and would
    // be destroyed before it if it were left to the destructor. It therefore goes here, ahead of
    // the sessions and the base fixture.
    reporter_.reset();
    sessions_.reset();
    account::SessionKeeperFixture::TearDown();
  }

  std::shared_ptr<InstallIdFile> MakeIdFile(const std::filesystem::path& folder) {
    return std::make_shared<InstallIdFile>(folder.string(), log_.Sink(), [](std::size_t count) {
      std::vector<std::uint8_t> bytes(count);
      for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
      return bytes;
    });
  }

  void SignIn(const std::string& session = account::kSessionA, const std::string& player = "player-7") {
    account::LoginAnswer login = Login("access-1", kNow + 3600, session);
    login.PlayerId = player;
    // A failed ASSERT returns from this helper but does not end the calling test.
    ASSERT_EQ(sessions_->AdoptAsync(login, "ayla", false, {}), account::KeeperOutcome::SignedIn());
  }
  void SignOut() {
    // Ends the session in the keeper and then tells the reporter. A test that wants the reporter
    // to find out by itself calls the keeper alone.
    sessions_->SignOutAsync({}, false);
    reporter_->SignedOut();
  }

  // The service answers these in turn, the last one for good.
  void AnswerWith(std::vector<tests::ScriptedAnswer> answers) {
    // The list needs at least one answer, because the route reads back() of the deque without
    // checking for empty.
    std::lock_guard lock(mutex_);
    answers_.assign(answers.begin(), answers.end());
  }

  static RunEnd Run(RunKind run, InstallResult result) {
    RunFacts facts;
    facts.Run = run;
    facts.Platform = "linux-x64";
    facts.Channel = "live";
    facts.Version = "0.43.0";
    facts.FromVersion = "0.42.1";
    facts.Downloaded = 3;
    facts.Bytes = 300;
    facts.Verified = 9;
    facts.Checked = 9;
    InstallOutcome outcome;
    outcome.Result = result;
    // The 2s is the run's duration and appears as "seconds":2 in the body.
    return RunEnd{run, outcome, facts, 2s, false};
  }
  static RunEnd Installed() { return Run(RunKind::Update, InstallResult::Installed); }
  static RunEnd UpToDateCheck() { return Run(RunKind::Check, InstallResult::UpToDate); }

  // Waiting here means that the post, and any retry it causes, is over before the test reads the
  // requests or the queue.
  void End(const RunEnd& end) { reporter_->Ended(end).Wait(); }
  void Send() { reporter_->SendAsync().Wait(); }

  std::vector<std::string> SentIds() const {
    std::vector<std::string> ids;
    // Ids come in the order the server received them, and a report posted again is listed again.
    for (const tests::RecordedRequest& request : RequestsTo(kReportPath)) {
      ids.push_back(nlohmann::json::parse(request.Body)["report"].get<std::string>());
    }
    return ids;
  }
  std::vector<std::string> QueuedIds() const {
    std::vector<std::string> ids;
    for (const InstallReporter::Queued& queued : reporter_->QueuedReports()) ids.push_back(queued.Id);
    return ids;
  }

  static tests::ScriptedAnswer Ok() { return tests::ScriptedAnswer::Text(204); }
  static tests::ScriptedAnswer Status(int status) {
    // A 429 carries its own error code in the body; the other statuses share a generic one.
    return tests::ScriptedAnswer::Json(status, Refusal(status == 429 ? "rate_limited" : "nope"));
  }

  std::shared_ptr<account::AccountClient> client_;
  std::shared_ptr<account::SessionKeeper> sessions_;
  std::shared_ptr<InstallIdFile> installId_;
  std::unique_ptr<InstallReporter> reporter_;
  std::mutex mutex_;
  std::deque<tests::ScriptedAnswer> answers_{Ok()};
  std::vector<std::string> ended_;
  // Numbers the reports, so ids are r1, r2 and so on, and a test can tell a retry of an old report
  // from a new one.
  std::atomic<int> reports_{0};
};

TEST_F(InstallReporterTest, AFinishedRunIsSentWithTheSessionsTokenAndItsBody) {
  End(Installed());

  const std::vector<tests::RecordedRequest> sent = RequestsTo(kReportPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Header("Authorization"), "Bearer access-1");
  // The body is compared as a whole string, so the order of the fields counts as well as their
  // values.
  EXPECT_EQ(sent[0].Body,
            fmt::format(R"({{"install":"{}","report":"r1","run":"update","result":"installed","channel":"live",)"
                        R"("version":"0.43.0","from_version":"0.42.1","platform":"linux-x64","verified":9,)"
                        R"("downloaded":3,"bytes":300,"seconds":2,"age":0}})",
                        kInstallId));
  EXPECT_TRUE(reporter_->QueuedReports().empty());
}

TEST_F(InstallReporterTest, AReportKeptForLaterCarriesItsAge) {
  AnswerWith({Status(500), Ok()});
  End(Installed());
  EXPECT_EQ(QueuedIds(), (std::vector<std::string>{"r1"})) << "a 500 keeps the report";

  // Moves the monotonic clock by 42.9 seconds; the age in the second body is 42, so parts of a
  // second are cut off and not rounded.
  mono_.Advance(42s + 900ms);
  Send();

  const std::vector<tests::RecordedRequest> sent = RequestsTo(kReportPath);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[1].Body.find(R"("age":42})"), std::string::npos) << sent[1].Body;
  EXPECT_TRUE(reporter_->QueuedReports().empty());
}

TEST_F(InstallReporterTest, A500StopsTheDrainAndKeepsEveryReport) {
  AnswerWith({Status(500)});
  End(Installed());
  // The second run queues r2, but the drain starts at the oldest report. r1 meets another 500 and
  // the drain ends before r2 is posted.
  End(Installed());
  EXPECT_EQ(SentIds(), (std::vector<std::string>{"r1", "r1"})) << "the oldest is tried again, the drain stops";
  EXPECT_EQ(QueuedIds(), (std::vector<std::string>{"r1", "r2"}));
}

TEST_F(InstallReporterTest, A400DropsTheReportAndSpendsItsOnceKey) {
  AnswerWith({Status(400), Ok()});
  End(UpToDateCheck());
  EXPECT_TRUE(reporter_->QueuedReports().empty());
  // The server would accept this one, yet it is not posted: the 400 has removed r1 and still
  // counts as the one report for this key.
  End(UpToDateCheck());
  EXPECT_EQ(SentIds(), (std::vector<std::string>{"r1"}));
}

TEST_F(InstallReporterTest, TheSeventeenthReportPushesOutTheOldest) {
  AnswerWith({Status(429)});
  End(Installed());  // held from here on
  // With r1 from the first run this makes 17 reports for a queue that holds 16. r1 is pushed out
  // and r2 to r17 remain; the 429 keeps them from being posted.
  for (int i = 0; i < 16; ++i) End(Installed());
  const std::vector<std::string> queued = QueuedIds();
  ASSERT_EQ(queued.size(), 16u);
  EXPECT_EQ(queued.front(), "r2");
  EXPECT_EQ(queued.back(), "r17");
  EXPECT_EQ(SentIds(), (std::vector<std::string>{"r1"}));
}

TEST_F(InstallReporterTest, A429HoldsEverySendToTheEndOfTheServicesHour) {
  // The service's clock reads 10:20:00 (two hours and twenty minutes ahead of ours).
  AnswerWith({Status(429).With("Date", "Fri, 15 Jan 2027 10:20:00 GMT"), Ok()});
  End(Installed());
  End(Installed());
  // At 10:20:00 the service's hour has 40 minutes left, so after 39:59 the hold still stands. Our
  // own clock reads 08:00:00, and a hold to the end of that hour would last 60 minutes.
  Advance(39min + 59s);
  Send();
  EXPECT_EQ(SentIds(), (std::vector<std::string>{"r1"}));

  // This second completes the 40 minutes. The drain then posts r1 again and goes on to r2, since
  // both are accepted.
  Advance(1s);
  Send();
  EXPECT_EQ(SentIds(), (std::vector<std::string>{"r1", "r1", "r2"}));
}

TEST_F(InstallReporterTest, SigningOutLiftsTheHoldAndEmptiesTheQueue) {
  AnswerWith({Status(429), Ok()});
  End(Installed());
  SignOut();
  EXPECT_TRUE(reporter_->QueuedReports().empty());
  SignIn();
  // No time has passed since the 429, so r2 can go out only because signing out lifted the hold.
  // r1 went with the queue and is not posted again.
  End(Installed());
  EXPECT_EQ(SentIds(), (std::vector<std::string>{"r1", "r2"}));
}

TEST_F(InstallReporterTest, AnUpToDateCheckIsSentOncePerPlayerEvenAcrossSessions) {
  End(UpToDateCheck());
  End(UpToDateCheck());
  SignOut();
  // Session B belongs to the same player-7, so the key spent in session A still blocks the check.
  SignIn(account::kSessionB);
  End(UpToDateCheck());
  EXPECT_EQ(SentIds(), (std::vector<std::string>{"r1"}));

  // Another once key goes once too; other runs always go.
  End(Run(RunKind::Check, InstallResult::Offline));
  End(Run(RunKind::Check, InstallResult::Offline));
  End(Installed());
  End(Installed());
  // One up-to-date check, one offline check and two installed updates make 4.
  EXPECT_EQ(SentIds().size(), 4u);
}

TEST_F(InstallReporterTest, AReportMadeBeforeThePlayerIdWasKnownBlocksTheKeyForThePlayer) {
  // Without a player id the report is filed under "session:" and the session's name instead.
  SignIn(account::kSessionA, "");
  // The 429 keeps the first report in the queue, so the second check meets a key that is queued
  // but not yet accepted.
  AnswerWith({Status(429), Ok()});
  End(UpToDateCheck());
  ASSERT_EQ(reporter_->QueuedReports().size(), 1u);
  EXPECT_EQ(reporter_->QueuedReports()[0].Player, std::string("session:") + account::kSessionA);
  End(UpToDateCheck());
  EXPECT_EQ(reporter_->QueuedReports().size(), 1u) << "the same key is queued for this session already";
}

TEST_F(InstallReporterTest, ARefusedAccessTokenIsRenewedOnceAndTheReportSentAgain) {
  // The refresh route hands out access-2, which lets the test see which token the second post
  // carried.
  server_->On("POST", account::kRefreshPath, [](const tests::RecordedRequest&) {
    return tests::ScriptedAnswer::Json(200, LoginJson("access-2", kNow + 3600));
  });
  const tests::ScriptedAnswer refused =
      tests::ScriptedAnswer::Json(401, Refusal("access_token_refused")).With("WWW-Authenticate", "Bearer");
  AnswerWith({refused, Ok()});
  End(Installed());
  std::vector<tests::RecordedRequest> sent = RequestsTo(kReportPath);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].Header("Authorization"), "Bearer access-2");
  EXPECT_TRUE(reporter_->QueuedReports().empty());

  // A second refusal in a row is not tried a third time: it is a refusal like any other.
  AnswerWith({refused});
  End(Installed());
  EXPECT_EQ(RequestsTo(kReportPath).size(), 4u);
  EXPECT_TRUE(reporter_->QueuedReports().empty());
}

TEST_F(InstallReporterTest, AReportOfAnotherSessionIsDroppedUnsent) {
  AnswerWith({Status(503), Ok()});
  End(Installed());
  // Signs in anew without telling the reporter, so r1 from session A is still queued when Send
  // runs. The next answer would be a 204, so an attempt to post it would show in SentIds.
  SignIn(account::kSessionB);
  Send();
  EXPECT_EQ(SentIds(), (std::vector<std::string>{"r1"}));
  EXPECT_TRUE(reporter_->QueuedReports().empty());
}

TEST_F(InstallReporterTest, ASignOutFoundWhileSendingEndsTheSessionOnTheAccountSide) {
  AnswerWith({Status(503), Ok()});
  End(Installed());
  // Only the keeper learns of the sign-out. The reporter notices it during Send, empties its queue
  // and calls the problem callback from SetUp, which adds one entry to ended_.
  sessions_->SignOutAsync({}, false);
  Send();
  EXPECT_TRUE(reporter_->QueuedReports().empty());
  std::lock_guard lock(mutex_);
  EXPECT_EQ(ended_.size(), 1u);
}

TEST_F(InstallReporterTest, AStoppedReporterSendsNothing) {
  AnswerWith({Status(503), Ok()});
  End(Installed());
  reporter_->Stop();
  EXPECT_TRUE(reporter_->QueuedReports().empty());
  // After Stop, both calls still return from their waits, but nothing is queued or posted.
  End(Installed());
  Send();
  EXPECT_EQ(SentIds(), (std::vector<std::string>{"r1"}));
}

TEST_F(InstallReporterTest, WithoutAnInstallIdTheReportIsDroppedWithoutSpendingItsKey) {
  // A plain file stands where the id file's folder should be, so no install id can be kept there.
  tests::WriteFile(home_.Root() / "blocked", "x");
  installId_ = MakeIdFile(home_.Root() / "blocked");
  // This reporter is built without the problem callback and the id source, so the test counts
  // requests and does not compare ids.
  reporter_ = std::make_unique<InstallReporter>(client_, sessions_, installId_, wall_.Function(),
                                                [this] { return mono_.Now().time_since_epoch(); });
  End(UpToDateCheck());
  EXPECT_TRUE(reporter_->QueuedReports().empty());
  EXPECT_TRUE(RequestsTo(kReportPath).empty());

  // With a real folder in place the same reporter gets its id. The same check now goes out, which
  // shows that the failed attempt left the key unspent.
  std::filesystem::remove(home_.Root() / "blocked");
  std::filesystem::create_directories(home_.Root() / "blocked");
  End(UpToDateCheck());
  EXPECT_EQ(RequestsTo(kReportPath).size(), 1u);
}

TEST_F(InstallReporterTest, RunsThatAreNotReportedQueueNothing) {
  // An update that found nothing to install is not reported, although a check with the same result
  // is.
  End(Run(RunKind::Update, InstallResult::UpToDate));
  RunEnd stoppedCheck = UpToDateCheck();
  // A run without an outcome has no result to report.
  stoppedCheck.Outcome.reset();
  End(stoppedCheck);
  EXPECT_TRUE(RequestsTo(kReportPath).empty());
  SignOut();
  End(Installed());
  EXPECT_TRUE(RequestsTo(kReportPath).empty()) << "nothing is queued without a session";
}

// ---- the resend timer ----

TEST(InstallReportTimerTest, SendsAfterEachIntervalUntilDestroyed) {
  std::mutex mutex;
  // The wait below takes a stop token, which std::condition_variable does not support but
  // condition_variable_any does.
  std::condition_variable_any changed;
  int ticks = 0;  // waits the test lets end
  int sends = 0;
  std::vector<std::chrono::seconds> intervals;
  {
    InstallReportTimer timer(
        [&] {
          std::lock_guard lock(mutex);
          ++sends;
          changed.notify_all();
        },
        [&](std::chrono::seconds interval, std::stop_token stop) {
          std::unique_lock lock(mutex);
          intervals.push_back(interval);
          // The ticket is the number of this wait, starting at 1. It ends once ticks reaches that
          // number, so ticks = 2 lets the first two waits go and holds the third.
          const int ticket = static_cast<int>(intervals.size());
          changed.notify_all();
          // A stop request also ends this wait, without any notify; otherwise destroying the timer
          // during the third wait would hang.
          changed.wait(lock, stop, [&] { return ticks >= ticket; });
          // False tells the timer that it was stopped, so the interrupted third wait leads to no
          // send.
          return !stop.stop_requested();
        });
    // Declared after the timer, so it is released before the timer is destroyed. The wait function
    // needs the mutex again to return.
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return intervals.size() == 1; });
    EXPECT_EQ(sends, 0) << "nothing is sent before the first interval";
    ticks = 2;
    changed.notify_all();
    // The third interval shows that the timer has begun to wait again after the second send, so
    // the block ends with a wait in progress.
    changed.wait(lock, [&] { return sends == 2 && intervals.size() == 3; });
  }
  EXPECT_EQ(sends, 2);
  EXPECT_EQ(intervals, (std::vector<std::chrono::seconds>(3, InstallReportTimer::Interval)));
  EXPECT_EQ(InstallReportTimer::Interval, std::chrono::seconds(600));
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
