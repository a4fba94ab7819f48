// grants.json: what is written, and which files load, with real files in a temporary home.
#include "launcher/core/account/KeptGrants.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/TempHome.h"

namespace velkorand::launcher::core::account {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOrigin = "https://auth.example";

// One server has two channels and the other none, one origin carries a port, and the display name
// holds é as the UTF-8 bytes C3 A9, so a single save shows filled arrays, an empty one and a
// non-ASCII character.
const AccountGrants kGrants{"Ayla",
                            Channel::Live,
                            {{Channel::Live, "https://live.example"}, {Channel::Beta, "https://beta.example:8443"}},
                            {{"eu", "Europe \xC3\xA9", "https://eu.example", {Channel::Live, Channel::Beta}},
                             {"idle", "Idle", "https://idle.example", {}}}};

constexpr const char* kWritten =
    R"({"schema":1,"origin":"https://auth.example","me":{"username":"Ayla","default_channel":"live",)"
    R"("channels":[{"id":"live","downloads_origin":"https://live.example"},)"
    R"({"id":"beta","downloads_origin":"https://beta.example:8443"}],)"
    R"("servers":[{"server_id":"eu","display_name":"Europe \u00E9","platform_origin":"https://eu.example",)"
    R"("channels":["live","beta"]},{"server_id":"idle","display_name":"Idle","platform_origin":"https://idle.example",)"
    R"("channels":[]}]}})";

class KeptGrantsTest : public ::testing::Test {
 protected:
  tests::TempHome home_;
  // Members are made in the order they are declared, so home_ must stay before path_ and path_
  // before kept_. Nothing here creates the launcher's folder.
  fs::path path_ = home_.ConfigHome() / "velkorand-launcher" / "grants.json";
  KeptGrants kept_{path_.string(), files::Durable::OwnerOnly()};
};

TEST_F(KeptGrantsTest, SaveWritesCompactKeysInOrderForTheOwnerOnly) {
  // The umask belongs to the whole process, so it is put back right after the save, before the
  // checks. With a umask of 0 nothing trims the mode a file is created with, so 0600 has to come
  // from the save itself.
  const mode_t before = ::umask(0);  // even a permissive umask leaves the file to its owner
  const std::string problem = kept_.Save(kOrigin, kGrants);
  ::umask(before);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(tests::ReadFile(path_), kWritten);
  EXPECT_EQ(tests::ModeOf(path_), 0600u);
}

TEST_F(KeptGrantsTest, AMissingDefaultChannelIsLeftOut) {
  // An unset channel drops its key instead of writing null, while empty lists are still written as
  // []. The lists have to be there, because a file without them loads as none (NoChannels and
  // NoServers in the table below).
  AccountGrants grants{"bo", std::nullopt, {}, {}};
  ASSERT_EQ(kept_.Save(kOrigin, grants), "");
  EXPECT_EQ(tests::ReadFile(path_),
            R"({"schema":1,"origin":"https://auth.example","me":{"username":"bo","channels":[],"servers":[]}})");
  EXPECT_EQ(kept_.Load(kOrigin, "bo"), grants);
}

TEST_F(KeptGrantsTest, SavedGrantsLoadForTheSameOriginAndAccount) {
  ASSERT_EQ(kept_.Save(kOrigin, kGrants), "");
  EXPECT_EQ(kept_.Load(kOrigin, "Ayla"), kGrants);
  // The expected value is still kGrants, with the name as it was saved and not as it was asked
  // for.
  EXPECT_EQ(kept_.Load(kOrigin, "aYLA"), kGrants) << "letter case aside";
  // 443 is the default port of https, so both texts lead to the same server, yet the load takes
  // them for different origins.
  EXPECT_EQ(kept_.Load("https://auth.example:443", "Ayla"), std::nullopt) << "the origin matches exactly";
  EXPECT_EQ(kept_.Load("https://other.example", "Ayla"), std::nullopt);
  EXPECT_EQ(kept_.Load(kOrigin, "Aylа"), std::nullopt) << "a Cyrillic a is another name";
  EXPECT_EQ(kept_.Load(kOrigin, "Ayla2"), std::nullopt);
}

TEST_F(KeptGrantsTest, CaseBlindnessReachesBeyondAscii) {
  // É is C3 89 and é is C3 A9, so folding only A to Z would leave the two names different. A hex
  // escape takes in every hex digit that follows; these literals work because L and l aren't hex
  // digits, and a name going on with a to f would need to be split.
  AccountGrants grants{"\xC3\x89LODIE", std::nullopt, {}, {}};  // ÉLODIE
  ASSERT_EQ(kept_.Save(kOrigin, grants), "");
  EXPECT_EQ(kept_.Load(kOrigin, "\xC3\xA9lodie"), grants);  // élodie
}

TEST_F(KeptGrantsTest, AMissingFileLoadsAsNone) { EXPECT_EQ(kept_.Load(kOrigin, "Ayla"), std::nullopt); }

TEST_F(KeptGrantsTest, AFolderInThePlaceOfTheFileLoadsAsNoneAndCantBeWritten) {
  // This makes a folder at the path of grants.json itself, not just its parent. The load treats it
  // like a missing file, and the save answers with a text instead of throwing.
  fs::create_directories(path_);
  EXPECT_EQ(kept_.Load(kOrigin, "Ayla"), std::nullopt);
  EXPECT_EQ(kept_.Save(kOrigin, kGrants), "[ACCOUNT] the grants couldn't be kept: IoError");
}

TEST_F(KeptGrantsTest, SaveCreatesTheFolderButNotInPlaceOfAFile) {
  // Shows that the folder isn't there beforehand, so the save below must have made it.
  EXPECT_FALSE(fs::exists(path_.parent_path()));
  ASSERT_EQ(kept_.Save(kOrigin, kGrants), "");
  EXPECT_TRUE(fs::is_regular_file(path_));

  // The parent of this path is a regular file, so no folder can be made there, and the failure
  // gives the same text as an unwritable target.
  const fs::path blocked = home_.Path("plain-file") / "grants.json";
  tests::WriteFile(blocked.parent_path(), "not a folder");
  EXPECT_EQ(KeptGrants(blocked.string(), files::Durable::OwnerOnly()).Save(kOrigin, kGrants),
            "[ACCOUNT] the grants couldn't be kept: IoError");
}

TEST_F(KeptGrantsTest, KeptGrantsPassTheFilterOfFreshOnes) {
  // Bad entries are dropped one by one and the rest of the file still loads. The unknown default
  // channel becomes none; the live channel with its http origin, the null and the "Live" entry go,
  // which leaves beta. The server eu has a control character for a display name and gets its id
  // instead, and of its two channels only beta stays. The server with an empty id is dropped.
  tests::WriteFile(path_, R"({"schema":1,"origin":"https://auth.example","me":{"username":"Ayla",)"
                          R"("default_channel":"alpha","channels":[{"id":"live","downloads_origin":"http://live.example"},)"
                          R"({"id":"beta","downloads_origin":"https://beta.example"},null,{"id":"Live"}],)"
                          R"("servers":[{"server_id":"eu","display_name":"\u0007","platform_origin":"https://eu.example",)"
                          R"("channels":["live","beta"]},{"server_id":"","platform_origin":"https://x.example"}]}})");
  EXPECT_EQ(kept_.Load(kOrigin, "Ayla"),
            (AccountGrants{"Ayla", std::nullopt, {{Channel::Beta, "https://beta.example"}},
                           {{"eu", "eu", "https://eu.example", {Channel::Beta}}}}));
}

TEST_F(KeptGrantsTest, ABrokenFileIsLeftAsItIs) {
  // Both the inner and the outer object lack their closing brace. A load must not delete or repair
  // such a file, so the same bytes are expected afterwards.
  const std::string broken = R"({"schema":1,"origin":"https://auth.example","me":{"username":"Ayla")";
  tests::WriteFile(path_, broken);
  EXPECT_EQ(kept_.Load(kOrigin, "Ayla"), std::nullopt);
  EXPECT_EQ(tests::ReadFile(path_), broken);
}

struct LoadCase {
  const char* name;
  std::string text;
};

// Names the case in test listings.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class KeptGrantsLoadTable : public KeptGrantsTest, public ::testing::WithParamInterface<LoadCase> {};

// Asks for the origin and account that the well-formed text carries, so a row can only pass
// through what is wrong in its own text.
TEST_P(KeptGrantsLoadTable, LoadsAsNone) {
  tests::WriteFile(path_, GetParam().text);
  EXPECT_EQ(kept_.Load(kOrigin, "Ayla"), std::nullopt);
}

// The arguments are raw JSON, not plain text, so a row can pass 7, null or a quoted "1" as a
// value. An empty schema or origin leaves out the whole key: File("1", "", kMe) begins with
// {"schema":1,"me":. The comma after each optional key is right because "me" is written in every
// case and comes last.
std::string File(const std::string& schema, const std::string& origin, const std::string& me) {
  std::string text = "{";
  if (!schema.empty()) text += R"("schema":)" + schema + ",";
  if (!origin.empty()) text += R"("origin":)" + origin + ",";
  text += R"("me":)" + me + "}";
  return text;
}

const std::string kMe = R"({"username":"Ayla","channels":[],"servers":[]})";
const std::string kOriginJson = R"("https://auth.example")";

// 4294967297 is 2^32 + 1, which would pass as schema 1 if it were cut to 32 bits. 1.0 equals 1 but
// isn't accepted as an integer, and a repeated key is refused even when both values agree. The
// byte E1 opens a three-byte UTF-8 sequence that the quote after it breaks off. The names become
// part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, KeptGrantsLoadTable,
    ::testing::Values(
        LoadCase{"Schema2", File("2", kOriginJson, kMe)}, LoadCase{"Schema0", File("0", kOriginJson, kMe)},
        LoadCase{"NoSchema", File("", kOriginJson, kMe)}, LoadCase{"SchemaAsText", File(R"("1")", kOriginJson, kMe)},
        LoadCase{"SchemaAsFraction", File("1.0", kOriginJson, kMe)},
        LoadCase{"SchemaBeyondRange", File("4294967297", kOriginJson, kMe)},
        LoadCase{"NoOrigin", File("1", "", kMe)}, LoadCase{"OriginNull", File("1", "null", kMe)},
        LoadCase{"OriginNotText", File("1", "7", kMe)},
        LoadCase{"AnotherOrigin", File("1", R"("https://other.example")", kMe)},
        LoadCase{"NoMe", R"({"schema":1,"origin":"https://auth.example"})"},
        LoadCase{"MeNull", File("1", kOriginJson, "null")},
        LoadCase{"NoUsername", File("1", kOriginJson, R"({"channels":[],"servers":[]})")},
        LoadCase{"NoChannels", File("1", kOriginJson, R"({"username":"Ayla","servers":[]})")},
        LoadCase{"ChannelsNull", File("1", kOriginJson, R"({"username":"Ayla","channels":null,"servers":[]})")},
        LoadCase{"NoServers", File("1", kOriginJson, R"({"username":"Ayla","channels":[]})")},
        LoadCase{"UsernameNotText", File("1", kOriginJson, R"({"username":1,"channels":[],"servers":[]})")},
        LoadCase{"AnotherAccount", File("1", kOriginJson, R"({"username":"Bo","channels":[],"servers":[]})")},
        LoadCase{"RepeatedKey", R"({"schema":1,"schema":1,"origin":"https://auth.example","me":)" + kMe + "}"},
        LoadCase{"RepeatedKeyInside",
                 File("1", kOriginJson, R"({"username":"Ayla","username":"Ayla","channels":[],"servers":[]})")},
        LoadCase{"NotUtf8", File("1", kOriginJson, "{\"username\":\"Ayl\xE1\",\"channels\":[],\"servers\":[]}")},
        LoadCase{"ByteOrderMark", "\xEF\xBB\xBF" + File("1", kOriginJson, kMe)},
        LoadCase{"TrailingText", File("1", kOriginJson, kMe) + "x"}, LoadCase{"NotAnObject", "[1]"},
        LoadCase{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Built by the same helper from the same parts as the rows above. If File, kMe or kOriginJson
// broke, the table would still pass, since everything would load as none, and this test would
// fail.
TEST_F(KeptGrantsTest, TheWellFormedControlOfTheTableLoads) {
  tests::WriteFile(path_, File("1", kOriginJson, kMe));
  EXPECT_EQ(kept_.Load(kOrigin, "Ayla"), (AccountGrants{"Ayla", std::nullopt, {}, {}}));
}

}  // namespace
}  // namespace velkorand::launcher::core::account
