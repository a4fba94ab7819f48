/*
 * Tests how the service's answer about an account is reduced to the grants the launcher works
 * with, and how channel ids are read. JSON text becomes a MeAnswer through AccountJson, and
 * AccountGrants::From then drops single entries it can't use instead of refusing the whole answer.
 * The bodies are therefore readable JSON with odd contents. The last test covers Channels alone,
 * whose exact, case-sensitive ids also explain why "Live" and "Beta" are ignored in the grants.
 */
#include "launcher/core/account/AccountGrants.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velkorand::launcher::core::account {
namespace {

// Throws because gtest's ASSERT macros need a void function; the exception fails the calling test
// before an empty optional is dereferenced.
MeAnswer Read(const char* body) {
  auto me = AccountJson::Read<MeAnswer>(body);
  if (!me) throw std::runtime_error("test body unreadable");
  return *me;
}

TEST(AccountGrantsTest, FilterKeepsOnlyUsableChannelsAndServers) {
  const MeAnswer me = Read(R"({
    "username": "Ana",
    "default_channel": "alpha",
    "channels": [
      {"id": "live", "downloads_origin": "https://live.example"},
      null,
      {"id": "beta", "downloads_origin": "http://beta.example"},
      {"id": "test", "downloads_origin": "https://127.0.0.1"},
      {"id": "test", "downloads_origin": "https://[::1]:8443"},
      {"id": "Live", "downloads_origin": "https://live.example"},
      {"id": "internal"},
      {"id": "internal", "downloads_origin": "https://int.example:8443/"},
      {"id": "live", "downloads_origin": "https://live2.example"}
    ],
    "servers": [
      {"server_id": "eu", "display_name": "Europe\u0007 1", "platform_origin": "https://eu.example",
       "channels": ["live", "beta", "internal", "Live", null, "live"]},
      {"server_id": "ctl", "display_name": "\u0001\u0002 \u0085\t", "platform_origin": "https://ctl.example"},
      {"server_id": "", "display_name": "x", "platform_origin": "https://e.example"},
      {"display_name": "x", "platform_origin": "https://e.example"},
      {"server_id": "bad", "platform_origin": "http://bad.example"},
      null,
      {"server_id": "none", "display_name": "No channels", "platform_origin": "https://n.example", "channels": ["alpha"]}
    ]
  })");
  const AccountGrants grants = AccountGrants::From(me);
  EXPECT_EQ(grants.Username, "Ana");
  // Three of nine channel entries survive, in their order. Null, plain http, loopback addresses, a
  // wrongly cased id and a missing origin each drop an entry. Port and trailing slash stay as
  // sent, and the second "live" stays too: duplicates aren't merged.
  EXPECT_EQ(grants.Channels, (std::vector<GrantedChannel>{{Channel::Live, "https://live.example"},
                                                          {Channel::Internal, "https://int.example:8443/"},
                                                          {Channel::Live, "https://live2.example"}}));
  EXPECT_FALSE(grants.DefaultChannel) << "alpha is not granted";
  // Of seven server entries, the empty id, the missing id, the http origin and the null are
  // dropped.
  ASSERT_EQ(grants.Servers.size(), 3u);
  // "beta" is a known id but goes as well, because its only channel entry was dropped above; a
  // server's channels are limited to granted ones.
  EXPECT_EQ(grants.Servers[0], (GrantedServer{"eu", "Europe 1", "https://eu.example",
                                              {Channel::Live, Channel::Internal, Channel::Live}}));
  // Nothing printable is left of this display name, so the id stands in for it. A server without a
  // channel list is kept with an empty one.
  EXPECT_EQ(grants.Servers[1], (GrantedServer{"ctl", "ctl", "https://ctl.example", {}}));
  EXPECT_EQ(grants.Servers[2], (GrantedServer{"none", "No channels", "https://n.example", {}}));
  EXPECT_TRUE(grants.IsGranted(Channel::Internal));
  EXPECT_FALSE(grants.IsGranted(Channel::Beta));
}

TEST(AccountGrantsTest, GrantedDefaultChannelIsKept) {
  const AccountGrants grants = AccountGrants::From(Read(
      R"({"username":"u","default_channel":"beta","channels":[{"id":"beta","downloads_origin":"https://b.example"}],"servers":[]})"));
  EXPECT_EQ(grants.DefaultChannel, Channel::Beta);
  // "Beta" parses to no channel, so the default stays empty although beta is granted.
  EXPECT_FALSE(AccountGrants::From(Read(R"({"username":"u","default_channel":"Beta","channels":[{"id":"beta","downloads_origin":"https://b.example"}],"servers":[]})"))
                   .DefaultChannel);
}

TEST(AccountGrantsTest, SameAsComparesContent) {
  const char* body =
      R"({"username":"u","channels":[{"id":"beta","downloads_origin":"https://b.example"}],)"
      R"("servers":[{"server_id":"s","display_name":"S","platform_origin":"https://s.example","channels":["beta"]}]})";
  const AccountGrants a = AccountGrants::From(Read(body));
  const AccountGrants b = AccountGrants::From(Read(body));
  EXPECT_TRUE(a.SameAs(&b));
  EXPECT_TRUE(a.SameAs(std::optional<AccountGrants>(b)));
  EXPECT_FALSE(a.SameAs(nullptr));
  EXPECT_FALSE(a.SameAs(std::optional<AccountGrants>()));
  // Each change starts again from b, so one difference at a time decides the result.
  AccountGrants c = b;
  c.Servers[0].Channels.clear();
  EXPECT_FALSE(a.SameAs(&c));
  c = b;
  c.Username = "U";
  EXPECT_FALSE(a.SameAs(&c));
  c = b;
  c.DefaultChannel = Channel::Beta;
  EXPECT_FALSE(a.SameAs(&c));
}

TEST(ChannelsTest, IdsParsingAndLabelKeys) {
  const std::pair<Channel, const char*> table[] = {
      {Channel::Internal, "internal"}, {Channel::Alpha, "alpha"}, {Channel::Beta, "beta"},
      {Channel::Test, "test"},         {Channel::Live, "live"},
  };
  for (const auto& [channel, id] : table) {
    EXPECT_EQ(Channels::Id(channel), id);
    EXPECT_EQ(Channels::LabelKey(channel), std::string("channel.") + id);
    Channel parsed{};
    EXPECT_TRUE(Channels::TryParse(std::string_view(id), parsed));
    EXPECT_EQ(parsed, channel);
  }
  Channel parsed{};
  EXPECT_FALSE(Channels::TryParse(std::nullopt, parsed));
  EXPECT_FALSE(Channels::TryParse(std::string_view("Live"), parsed));
  EXPECT_FALSE(Channels::TryParse(std::string_view(" live"), parsed));
  EXPECT_FALSE(Channels::TryParse(std::string_view(""), parsed));
  // TryParse reports an unknown id by returning false, while Id throws for a value outside the
  // five channels.
  EXPECT_THROW(Channels::Id(static_cast<Channel>(5)), std::out_of_range);
  EXPECT_THROW(Channels::Id(static_cast<Channel>(-1)), std::out_of_range);
}

}  // namespace
}  // namespace velkorand::launcher::core::account
