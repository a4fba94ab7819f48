// Following servers and reading them all: readers come from the factory and are disposed when
// their server is dropped; reads run at once on workers and reach the panels only on the UI
// thread, which the test plays through a ManualInvoker.
#include "launcher/core/status/ServerStatuses.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "client/core/networking/VelkorandRoot.h"
#include "launcher/core/net/AccountHttp.h"
#include "launcher/core/status/FakeServerStatus.h"
#include "launcher/core/status/StatusClient.h"
#include "tests/support/LogLines.h"
#include "tests/support/ManualInvoker.h"
#include "tests/support/TestHttpsServer.h"
#include "tests/support/TestPki.h"

namespace velkorand::launcher::core::status {
namespace {

using namespace std::chrono_literals;

// The zero offset makes local time and UTC the same, 08:00. Fakes, held readers and real clients
// in these tests all take their time from here, so no reading depends on the machine's clock.
const base::OffsetDateTime kAt{std::chrono::system_clock::time_point(1'800'000'000s), 0s};
const std::string kRetry = "Retrying every 30 s.";

// A reader whose reads wait until the test lets them answer; it records its disposal.
class HeldReader final : public IServerStatus {
 public:
  // Counts itself and wakes WaitReading before it starts to wait, so a test can know that the read
  // is under way. The stop token is ignored on purpose of the type: a held read ends through
  // Release and nothing else.
  StatusReading ReadAsync(std::stop_token) override {
    std::unique_lock lock(mutex_);
    ++reading_;
    changed_.notify_all();
    // The wait gives up the mutex while it sleeps, so Release, Dispose and further reads can get
    // in. The predicate also covers a Release that came before the read: then it returns at once.
    changed_.wait(lock, [this] { return released_; });
    return StatusReading::Down(std::nullopt, "held", kAt);
  }
  // Only notes the call and doesn't let a held read go. A test can therefore dispose a reader and
  // still have its read under way.
  void Dispose() noexcept override {
    std::lock_guard lock(mutex_);
    disposed_ = true;
  }
  // Stays in force: reads that begin later answer at once. Calling it again changes nothing, which
  // lets the fixture's destructor release readers a test has already released.
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Waits until at least `count` reads have begun, and gives false after ten seconds. The count
  // never goes down, so a read that has already ended is still counted.
  bool WaitReading(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return reading_ >= count; });
  }
  bool Disposed() const {
    std::lock_guard lock(mutex_);
    return disposed_;
  }

 private:
  // Mutable because Disposed is const and still has to lock. The flag is written by whichever
  // thread disposes the reader.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int reading_ = 0;
  bool released_ = false;
  bool disposed_ = false;
};

// Throws straight out of the read, so that a test can see what the panel shows when a reader
// breaks its contract of returning a reading.
class FailingReader final : public IServerStatus {
 public:
  StatusReading ReadAsync(std::stop_token) override { throw std::runtime_error("reader broke"); }
};

class ServerStatusesTest : public ::testing::Test {
 protected:
  // A test that stops early at an ASSERT may leave reads waiting. This body runs before the
  // members are destroyed, so no worker stays blocked on a reader that nobody would release any
  // more.
  ~ServerStatusesTest() override {
    for (const auto& [origin, reader] : held_) reader->Release();
  }

  // The factory given to ServerStatuses. The start of the origin picks the reader, and whatever
  // matches no prefix gets a HeldReader, also kept in held_ so the test can steer it. Making the
  // same origin again replaces the entry in held_, after which the earlier reader can't be reached
  // from there.
  std::shared_ptr<IServerStatus> Make(const std::string& origin) {
    made_.push_back(origin);
    if (origin.starts_with("https://up.")) return std::make_shared<FakeServerStatus>(false, [] { return kAt; });
    if (origin.starts_with("https://gone.")) return std::make_shared<FakeServerStatus>(true, [] { return kAt; });
    if (origin.starts_with("https://broken.")) return std::make_shared<FailingReader>();
    auto reader = std::make_shared<HeldReader>();
    held_[origin] = reader;
    return reader;
  }

  // The lookup throws std::out_of_range for an origin that isn't tracked. The reference is good
  // while something still holds the panel, so a test that drops the server must keep the shared
  // pointer instead.
  ServerPanel& Panel(const std::string& origin) { return *statuses_.ByOrigin().at(origin).Panel; }

  std::vector<std::string> made_;
  std::map<std::string, std::shared_ptr<HeldReader>> held_;
  tests::ManualInvoker ui_;
  // Declared last because its factory writes to made_ and held_: both exist before it is built and
  // are still there while it is destroyed.
  ServerStatuses statuses_{[this](const std::string& origin) { return Make(origin); }, [] { return kAt; }};
};

TEST_F(ServerStatusesTest, TrackAddsAndDropsOriginsAndSaysWhetherAnythingChanged) {
  // An origin listed twice gets one reader, made at its first place in the list.
  EXPECT_TRUE(statuses_.Track({"https://held.a", "https://held.b", "https://held.a"}));
  EXPECT_EQ(made_, (std::vector<std::string>{"https://held.a", "https://held.b"}));
  // The same origins in another order are no change: Track gives false and no reader is made.
  EXPECT_FALSE(statuses_.Track({"https://held.b", "https://held.a"}));
  EXPECT_EQ(made_.size(), 2u);
  // Kept to show that a server which stays tracked keeps the very same panel, and with it whatever
  // the panel shows.
  const auto keptPanel = statuses_.ByOrigin().at("https://held.a").Panel;

  EXPECT_TRUE(statuses_.Track({"https://held.a"}));
  EXPECT_TRUE(held_.at("https://held.b")->Disposed());
  EXPECT_FALSE(held_.at("https://held.a")->Disposed());
  EXPECT_EQ(statuses_.ByOrigin().size(), 1u);
  EXPECT_EQ(statuses_.ByOrigin().at("https://held.a").Panel, keptPanel);

  // Origins compare ordinally: another spelling is another server.
  EXPECT_TRUE(statuses_.Track({"https://held.a", "https://HELD.a"}));
  EXPECT_EQ(statuses_.ByOrigin().size(), 2u);
  EXPECT_TRUE(statuses_.Track({}));
  EXPECT_TRUE(statuses_.ByOrigin().empty());
  EXPECT_TRUE(held_.at("https://held.a")->Disposed());
  EXPECT_FALSE(statuses_.Track({}));
}

// Three servers stand for the three ways a read can end: an answer, no answer and an exception.
// The panels must stay untouched until the invoker runs what was posted to it, even though the
// reads are already over.
TEST_F(ServerStatusesTest, ReadingsReachThePanelsOnlyThroughTheInvoker) {
  statuses_.Track({"https://up.a", "https://gone.b", "https://broken.c"});
  const base::Job job = statuses_.ReadAsync(ui_);
  ASSERT_TRUE(job.WaitFor(10s));
  // Must not throw, although one reader did. Its failure becomes a reading for its own panel and
  // leaves the job and the other servers alone.
  job.Wait();
  // One posted action per server, the failed one included.
  EXPECT_EQ(ui_.PendingCount(), 3u);
  EXPECT_FALSE(Panel("https://up.a").HasReading());

  EXPECT_EQ(ui_.RunPending(), 3u);
  EXPECT_EQ(Panel("https://up.a").Players(), "1284");
  EXPECT_EQ(Panel("https://up.a").History().size(), 96u);
  EXPECT_EQ(Panel("https://gone.b").Kind(), StatusKind::Unreachable);
  EXPECT_EQ(Panel("https://gone.b").Detail(), "No answer yet. " + kRetry);
  // A reader that fails reads as unreachable with no problem text.
  EXPECT_EQ(Panel("https://broken.c").Kind(), StatusKind::Unreachable);
  EXPECT_EQ(Panel("https://broken.c").Detail(), "No answer yet. " + kRetry);
}

// With no server to read, the job is already done when it is returned, so no wait is needed before
// asking.
TEST_F(ServerStatusesTest, NothingTrackedCompletesAtOnce) {
  const base::Job job = statuses_.ReadAsync(ui_);
  EXPECT_TRUE(job.Done());
  EXPECT_EQ(ui_.PendingCount(), 0u);
}

TEST_F(ServerStatusesTest, EveryServerIsReadAtOnce) {
  statuses_.Track({"https://held.a", "https://held.b", "https://held.c"});
  // None of these reads ends until it is released. Were they run one after another, the first
  // would block the rest, and WaitReading would give up on the second after ten seconds.
  const base::Job job = statuses_.ReadAsync(ui_);
  // All three reads are under way together while none has answered.
  for (const auto& [origin, reader] : held_) EXPECT_TRUE(reader->WaitReading(1)) << origin;
  EXPECT_FALSE(job.Done());
  for (const auto& [origin, reader] : held_) reader->Release();
  ASSERT_TRUE(job.WaitFor(10s));
  ui_.RunPending();
  for (const auto& [origin, reader] : held_) EXPECT_EQ(Panel(origin).News(), "held");
}

TEST_F(ServerStatusesTest, APanelDroppedDuringItsReadStillGetsItsReading) {
  statuses_.Track({"https://held.a"});
  // Holds the panel past the drop. The reading goes to the panel the read began with; a lookup by
  // origin at the end would find nothing.
  const auto panel = statuses_.ByOrigin().at("https://held.a").Panel;
  const base::Job job = statuses_.ReadAsync(ui_);
  // Makes sure the read has begun before the server is dropped. Otherwise the drop could come
  // first and the test would show something else.
  ASSERT_TRUE(held_.at("https://held.a")->WaitReading(1));
  statuses_.Track({});
  EXPECT_TRUE(held_.at("https://held.a")->Disposed());
  held_.at("https://held.a")->Release();
  ASSERT_TRUE(job.WaitFor(10s));
  ui_.RunPending();
  EXPECT_TRUE(panel->HasReading());
  EXPECT_EQ(panel->News(), "held");
}

// The whole road: real status clients for two platform origins on loopback.
TEST(ServerStatusesHttpsTest, ReadsEveryPlatformThroughItsOwnClient) {
  const tests::TestPki pki = tests::TestPki::Standard();
  tests::TestHttpsServer up(pki.Served());
  tests::TestHttpsServer failing(pki.Served());
  // The raw string keeps \r\n as JSON escapes, so the parser makes the control characters and the
  // panel then removes the carriage return. That is why the panel is expected to show a bare line
  // feed.
  up.On("GET", "/api/v1/status", [](const tests::RecordedRequest&) {
    return tests::ScriptedAnswer::Json(
        200, R"({"up":true,"news":"Line one\r\nline two","min_client_version":20261116153012,"players":42,)"
             R"("history":{"interval_s":60,"end":0,"players":[40,null,42]}})");
  });
  failing.On("GET", "/api/v1/status", [](const tests::RecordedRequest&) { return tests::ScriptedAnswer::Text(503); });

  // The log and the invoker are declared before the statuses and so outlive them. The clients that
  // the factory makes hold a sink into `lines`.
  tests::LogLines lines;
  tests::ManualInvoker ui;
  // Each origin gets a client and a handler of its own, so dropping one leaves the other's
  // untouched. The root comes from the test's own certificates, because the servers' chain ends
  // there. The 38 is the build number a client sends with its request.
  ServerStatuses statuses([&](const std::string& origin) {
    net::TrustSettings settings;
    settings.Root = client::core::networking::VelkorandRoot::Read(pki.RootCert.Pem());
    return std::make_shared<StatusClient>(net::AccountHttp::Handler(lines.Sink(), "STATUS", settings), origin, 38,
                                          lines.Sink(), [] { return kAt; });
  });
  ASSERT_TRUE(statuses.Track({up.Origin(), failing.Origin()}));
  const base::Job first = statuses.ReadAsync(ui);
  ASSERT_TRUE(first.WaitFor(30s));
  ui.RunPending();

  const ServerPanel& shown = *statuses.ByOrigin().at(up.Origin()).Panel;
  EXPECT_EQ(shown.Players(), "42");
  EXPECT_EQ(shown.History(), (PlayerSamples{40, std::nullopt, 42}));
  EXPECT_EQ(shown.News(), "Line one\nline two");
  EXPECT_EQ(shown.MinClientVersion(), "Needs game build 2026-11-16 15:30:12 UTC or newer.");
  EXPECT_EQ(shown.Detail(), "");
  const ServerPanel& refused = *statuses.ByOrigin().at(failing.Origin()).Panel;
  EXPECT_EQ(refused.Detail(), "The server answered 503. No answer yet. " + kRetry);

  // Dropping a platform ends its client; the other reads on.
  ASSERT_TRUE(statuses.Track({up.Origin()}));
  // A second round with one server left: the tracked one reaches two requests while the dropped
  // one stays at one. This shows at the server itself that its client no longer reads.
  const base::Job second = statuses.ReadAsync(ui);
  ASSERT_TRUE(second.WaitFor(30s));
  ui.RunPending();
  EXPECT_EQ(up.Requests().size(), 2u);
  EXPECT_EQ(failing.Requests().size(), 1u);
  EXPECT_TRUE(lines.Has("[STATUS] GET /api/v1/status: 200 up"));
  EXPECT_TRUE(lines.Has("[STATUS] GET /api/v1/status: 503"));
}

}  // namespace
}  // namespace velkorand::launcher::core::status
