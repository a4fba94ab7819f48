// The picker's selection rules over the account's grants.
#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>
#include <vector>

#include "launcher/core/account/ChannelChoice.h"
#include "launcher/core/account/ServerChoice.h"

namespace velkorand::launcher::core::account {
namespace {

// Checks how a channel and a server are chosen from an account's grants, with no server or session
// involved. Granted() builds grants by hand, deriving each origin from the channel's id and taking
// the default as given, even if it isn't among the channels; WithServers() puts servers on top.
// Tables drive the two selections, and single tests cover listing, order and grants parsed from
// JSON.
AccountGrants Granted(std::vector<Channel> channels, std::optional<Channel> defaultChannel = std::nullopt) {
  AccountGrants grants{"ayla", defaultChannel, {}, {}};
  for (const Channel channel : channels) {
    grants.Channels.push_back({channel, "https://" + Channels::Id(channel) + ".example"});
  }
  return grants;
}

// An empty wanted means the user has no wish, and an empty selected means that no rule gives a
// channel.
struct SelectCase {
  const char* name;
  std::vector<Channel> granted;
  std::optional<Channel> defaultChannel;
  std::optional<Channel> wanted;
  std::optional<Channel> selected;
};

// Names the case in test listings.
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

class ChannelSelectTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(ChannelSelectTest, PicksTheFirstRuleThatGivesAChannel) {
  const SelectCase& c = GetParam();
  EXPECT_EQ(ChannelChoice::Select(Granted(c.granted, c.defaultChannel), c.wanted), c.selected);
}

using enum Channel;
// The rules run in this order: the wanted channel if granted, then the default, then Live, Test,
// Beta, Alpha. NoDefaultFallsToLiveFirst wants Internal, which isn't granted, and has no default,
// so it gets Live although Live is granted last. Internal is missing from the fixed order, so it
// is selected only when it is wanted or the default.
INSTANTIATE_TEST_SUITE_P(
    Table, ChannelSelectTest,
    ::testing::Values(
        SelectCase{"WantedAndGranted", {Live, Beta}, Live, Beta, Beta},
        SelectCase{"WantedNotGrantedFallsToTheDefault", {Live, Beta}, Beta, Alpha, Beta},
        SelectCase{"NoDefaultFallsToLiveFirst", {Alpha, Beta, Test, Live}, std::nullopt, Internal, Live},
        SelectCase{"ThenTest", {Alpha, Beta, Test}, std::nullopt, std::nullopt, Test},
        SelectCase{"ThenBeta", {Alpha, Beta}, std::nullopt, std::nullopt, Beta},
        SelectCase{"ThenAlpha", {Internal, Alpha}, std::nullopt, std::nullopt, Alpha},
        SelectCase{"OnlyInternalIsNeverPickedByTheOrder", {Internal}, std::nullopt, std::nullopt, std::nullopt},
        SelectCase{"OnlyInternalWhenWanted", {Internal}, std::nullopt, Internal, Internal},
        SelectCase{"InternalAsTheDefault", {Internal, Live}, Internal, std::nullopt, Internal},
        SelectCase{"NothingGranted", {}, std::nullopt, Live, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChannelChoiceTest, AnUngrantedDefaultCountsAsNoneOnceFiltered) {
  // The filter drops a default that is not granted, so the order decides.
  const auto me = AccountJson::Read<MeAnswer>(
      R"({"username":"u","default_channel":"live","channels":[{"id":"beta","downloads_origin":"https://b.example"},)"
      R"({"id":"alpha","downloads_origin":"https://a.example"}],"servers":[]})");
  ASSERT_TRUE(me);
  // Test isn't granted and the live default is gone, so the fixed order passes over Live and Test
  // and reaches Beta before Alpha, the same order as in the table.
  EXPECT_EQ(ChannelChoice::Select(AccountGrants::From(*me), Channel::Test), Channel::Beta);
}

TEST(ChannelChoiceTest, ListedIsInTheFixedOrderEachOnce) {
  // Live goes in twice and first but comes out once and last; Test, which isn't granted, leaves no
  // gap.
  EXPECT_EQ(ChannelChoice::Listed(Granted({Live, Internal, Beta, Live, Alpha})),
            (std::vector<Channel>{Internal, Alpha, Beta, Live}));
  EXPECT_TRUE(ChannelChoice::Listed(Granted({})).empty());
}

// The servers overlap on purpose: us serves both channels, eu and lab one each, and idle none, so
// idle must not turn up for either channel.
AccountGrants WithServers() {
  AccountGrants grants = Granted({Live, Beta});
  grants.Servers = {{"eu", "Europe", "https://eu.example", {Live}},
                    {"us", "America", "https://us.example", {Beta, Live}},
                    {"lab", "Lab", "https://lab.example", {Beta}},
                    {"idle", "Idle", "https://idle.example", {}}};
  return grants;
}

std::vector<std::string> Ids(const ServerList& list) {
  std::vector<std::string> ids;
  for (const auto& server : list.Servers) ids.push_back(server.Id);
  return ids;
}

TEST(ServerChoiceTest, ForListsTheChannelsServersInTheGrantsOrder) {
  const AccountGrants grants = WithServers();
  // The order is that of the servers in the grants; that us names Beta before Live makes no
  // difference.
  EXPECT_EQ(Ids(ServerChoice::For(grants, Live)), (std::vector<std::string>{"eu", "us"}));
  EXPECT_EQ(Ids(ServerChoice::For(grants, Beta)), (std::vector<std::string>{"us", "lab"}));
  EXPECT_EQ(ServerChoice::For(grants, Live).WarningKey, std::nullopt);
}

TEST(ServerChoiceTest, AnEmptyListCarriesTheWarningKey) {
  const AccountGrants grants = WithServers();
  // Covers both ways to an empty list: no channel at all, and Alpha, which none of the servers
  // names.
  for (const std::optional<Channel> channel : {std::optional<Channel>(), std::optional<Channel>(Alpha)}) {
    const ServerList list = ServerChoice::For(grants, channel);
    EXPECT_TRUE(list.Servers.empty());
    EXPECT_EQ(list.WarningKey, std::optional<std::string>("launcher.servers.none_available"));
  }
}

struct SelectedCase {
  const char* name;
  std::vector<std::string> listed;
  std::optional<std::string> wanted;
  std::optional<std::string> selected;
};

// Names the case in test listings.
void PrintTo(const SelectedCase& c, std::ostream* os) { *os << c.name; }

class ServerSelectedTest : public ::testing::TestWithParam<SelectedCase> {};

TEST_P(ServerSelectedTest, PicksTheWantedServerOrTheFirst) {
  const SelectedCase& c = GetParam();
  ServerList list;
  // Each id doubles as the display name and the host, since only the id matters to the choice.
  for (const auto& id : c.listed) list.Servers.push_back({id, id, "https://" + id + ".example", {Live}});
  // The view points into c.wanted, which belongs to the test parameter and so outlives the call.
  // No wish is passed on as nullopt, not as an empty id.
  const auto selected =
      ServerChoice::Selected(list, c.wanted ? std::optional<std::string_view>(*c.wanted) : std::nullopt);
  EXPECT_EQ(selected ? std::optional<std::string>(selected->Id) : std::nullopt, c.selected);
}

// The wanted us stands second, so a match can be told from the fallback: us gives us, while US
// matches nothing and gives eu, the first.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerSelectedTest,
    ::testing::Values(SelectedCase{"Wanted", {"eu", "us"}, "us", "us"},
                      SelectedCase{"UnknownGivesTheFirst", {"eu", "us"}, "asia", "eu"},
                      SelectedCase{"CaseMatters", {"eu", "us"}, "US", "eu"},
                      SelectedCase{"NoneGivesTheFirst", {"eu", "us"}, std::nullopt, "eu"},
                      SelectedCase{"EmptyListGivesNone", {}, "eu", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velkorand::launcher::core::account
