// The platform stand-ins of the two demo servers read by the launcher's status client: readings
// the client accepts, player counts and news that change with the clock, a server that is down,
// and an armed outage.
#include "tools/platform-service/PlatformService.h"

#include <gtest/gtest.h>

#include <set>

#include "launcher/core/base/JsonWriter.h"
#include "launcher/core/base/OffsetDateTime.h"
#include "launcher/core/net/AccountHttp.h"
#include "launcher/core/status/StatusBody.h"
#include "launcher/core/status/StatusClient.h"
#include "tests/support/LocalServices.h"

namespace velkorand::tools {
namespace {

using launcher::core::status::StatusClient;
using launcher::core::status::StatusKind;
using launcher::core::status::StatusReading;
using namespace std::chrono_literals;

// Points the launcher's status client at one of two local platform servers and checks the reading
// it makes of the answer. Every Read builds a new client, so what changes between readings comes
// from the services: their clock, a server's up or down state, and armed answers. The last test
// leaves out HTTP and looks at the document a service produces.
class PlatformServiceTest : public ::testing::Test {
 protected:
  StatusReading Read(int server) {
    // The client gets the services' clock as its own, so the time stamped on a reading moves with
    // Advance.
    StatusClient client(launcher::core::net::AccountHttp::Handler(log_.Sink(), "STATUS"),
                        services_.PlatformOrigin(server), 38, log_.Sink(),
                        [this] { return launcher::core::base::OffsetDateTime::InLocalZone(services_.Clock().Now()); });
    return client.ReadAsync({});
  }

  tests::LocalServices services_;
  tests::LogLines log_;
};

TEST_F(PlatformServiceTest, EachServerAnswersAReadingTheStatusClientAccepts) {
  const StatusReading eu = Read(0);
  ASSERT_EQ(eu.Kind, StatusKind::Up) << eu.Problem;
  // Stops the test here if either is absent, since the lines below dereference both.
  ASSERT_TRUE(eu.Players && eu.History);
  EXPECT_EQ(eu.History->IntervalS, 900);
  // 96 samples at 900 seconds each cover 86400 seconds, one day. The newest sample comes last and
  // equals the current count.
  ASSERT_EQ(eu.History->Players->size(), 96u);
  EXPECT_EQ(eu.History->Players->back(), eu.Players);
  EXPECT_GE(*eu.Players, 600);
  EXPECT_LE(*eu.Players, 1600);
  EXPECT_EQ(eu.MinClientVersion, 20261116153012ull);
  EXPECT_FALSE(eu.News.empty());

  const StatusReading na = Read(1);
  ASSERT_EQ(na.Kind, StatusKind::Up);
  EXPECT_FALSE(na.MinClientVersion);
  EXPECT_NE(na.Players, eu.Players);
  EXPECT_TRUE(log_.Has("[STATUS] GET /api/v1/status: 200 up"));
}

TEST_F(PlatformServiceTest, PlayerCountsAndNewsChangeWithTheClock) {
  const StatusReading before = Read(0);
  std::set<int> counts;
  std::set<std::string> news;
  // Twelve steps of 301 seconds make 3612 seconds, a little over an hour. The sets drop repeats,
  // so neighbouring readings may agree as long as the counts aren't all the same.
  for (int i = 0; i < 12; ++i) {
    services_.Clock().Advance(301s);
    const StatusReading later = Read(0);
    counts.insert(*later.Players);
    news.insert(later.News);
  }
  EXPECT_GT(counts.size(), 1u);
  EXPECT_EQ(news.size(), 2u);  // the EU server's two lines, in turn
  EXPECT_NE(before.At, Read(0).At);
}

TEST_F(PlatformServiceTest, AServerTakenDownAnswersDownAndAnArmedOutageIsUnreachable) {
  // Down is still an answer: the reading has news but no player count. An outage gives no usable
  // answer, so its reading is Unreachable with the HTTP status in Problem.
  services_.Platform(1).SetUp(false);
  const StatusReading down = Read(1);
  EXPECT_EQ(down.Kind, StatusKind::Down);
  EXPECT_FALSE(down.Players);
  EXPECT_EQ(down.News, "Guild tournament sign-ups close on Friday.");

  services_.Platform(0).Answers().Arm(ArmedAnswer::Refusal("GET", "/api/v1/status", 503, "maintenance"));
  const StatusReading outage = Read(0);
  EXPECT_EQ(outage.Kind, StatusKind::Unreachable);
  EXPECT_EQ(outage.Problem, "The server answered 503.");
  // The armed refusal was used up by the reading before, so the server is up again without being
  // reset.
  EXPECT_EQ(Read(0).Kind, StatusKind::Up);
}

TEST_F(PlatformServiceTest, TheDocumentKeepsEveryMemberTheClientNeedsWhenDown) {
  PlatformService service(ServerProfile{}, {});
  service.SetUp(false);
  const auto document = service.Document(std::chrono::system_clock::now());
  // Comparing the exact text shows that absent values are written as null and not left out, and it
  // fixes the order of the members too.
  EXPECT_EQ(launcher::core::base::JsonWriter::Write(document),
            R"({"up":false,"news":"","min_client_version":null,"players":null,"history":null})");
}

}  // namespace
}  // namespace velkorand::tools
