/*
 * Checks what ManifestJson::Parse accepts, which of its three messages a faulty text gets, and
 * what can be read from the tree it returns. Most cases go through ParseRefusal, which drops the
 * tree and keeps the refusal as a value; an empty Refusal means the text was accepted. The faults
 * have a rank: a text that is broken as JSON is called that even when it also repeats a name. A
 * lone surrogate in a value passes Parse and fails later, when Json::String reads that member.
 */
#include "launcher/core/updates/ManifestJson.h"

#include <gtest/gtest.h>

#include "launcher/core/updates/Json.h"
#include "tests/launcher/core/updates/ManifestTesting.h"

namespace velkorand::launcher::core::updates {
namespace {

// The object is the first level and the arrays are the rest: Nested(64) is one object around 63
// arrays. Depth must be at least 2, since 1 leaves no value after the colon and 0 becomes a huge
// size in the casts.
std::string Nested(int depth) {
  // An object at the top, so that only the depth can be wrong.
  std::string text = "{\"a\":";
  text += std::string(static_cast<std::size_t>(depth - 1), '[') + std::string(static_cast<std::size_t>(depth - 1), ']');
  return text + "}";
}

Refusal ParseRefusal(const std::string& text, const std::string& what = "the manifest") {
  return RefusalOf([&] { ManifestJson::Parse(text, what); });
}

struct StrictCase {
  const char* name;
  std::string text;
  const char* tail;  // after `what`; null when the document is accepted
};

TEST(ManifestJsonTest, RefusesWithTheMessageOfEachFault) {
  // The two NUL cases pass their lengths, 3 and 15, so that the bytes from the NUL on reach the
  // parser. In the case that gets too deep after a duplicate, Nested(65) sits inside one more
  // object, which makes 66 levels.
  const StrictCase cases[] = {
      {"object", R"({"a":[1,{"b":null}]})", nullptr},
      {"invalid byte", "{\"a\":\"\xFF\"}", " isn't UTF-8"},
      {"truncated sequence", "{\"a\":\"\xE2\x82\"}", " isn't UTF-8"},
      {"overlong slash", "{\"a\":\"\xC0\xAF\"}", " isn't UTF-8"},
      {"encoded surrogate", "{\"a\":\"\xED\xA0\x80\"}", " isn't UTF-8"},
      {"empty", "", " isn't JSON"},
      {"comment", "{} // no", " isn't JSON"},
      {"trailing comma", R"({"a":1,})", " isn't JSON"},
      {"single quotes", "{'a':1}", " isn't JSON"},
      {"two documents", "{}{}", " isn't JSON"},
      {"byte-order mark", "\xEF\xBB\xBF{}", " isn't JSON"},
      {"NUL byte after the object", std::string("{}\0", 3), " isn't JSON"},
      {"NUL byte then more", std::string("{\"a\":1}\0{\"b\":2}", 15), " isn't JSON"},
      {"depth 64", Nested(64), nullptr},
      {"depth 65", Nested(65), " isn't JSON"},
      {"array root", "[]", " isn't one JSON object with unique keys"},
      {"string root", R"("x")", " isn't one JSON object with unique keys"},
      {"duplicate", R"({"a":1,"a":1})", " isn't one JSON object with unique keys"},
      {"duplicate by escape", R"({"payload":"","p\u0061yload":""})", " isn't one JSON object with unique keys"},
      {"duplicate deep inside", R"({"a":[{"b":{"c":1,"c":2}}]})", " isn't one JSON object with unique keys"},
      {"names differing in case", R"({"a":1,"A":1})", nullptr},
      // A repeated name refuses only a document that is JSON otherwise.
      {"duplicate then cut off", R"({"a":1,"a":2)", " isn't JSON"},
      {"duplicate then a trailing comma", R"({"a":1,"a":2,})", " isn't JSON"},
      {"duplicate then too deep", R"({"a":1,"a":2,"b":)" + Nested(65) + "}", " isn't JSON"},
      {"duplicate in an array root", R"([{"a":1,"a":2}])", " isn't one JSON object with unique keys"},
  };
  for (const StrictCase& c : cases) {
    const Refusal expected = c.tail == nullptr ? Refusal{} : Refused(ManifestRefusal::Malformed, std::string("the manifest") + c.tail);
    EXPECT_EQ(ParseRefusal(c.text), expected) << c.name;
  }
  // The same fault under another document name: the message must start with the name passed in.
  EXPECT_EQ(ParseRefusal("[]", "manifest-sequence.json"),
            Refused(ManifestRefusal::Malformed, "manifest-sequence.json isn't one JSON object with unique keys"));
}

TEST(ManifestJsonTest, KeepsMemberOrder) {
  const nlohmann::ordered_json value = ManifestJson::Parse(R"({"z":1,"a":2,"m":3})", "the manifest");
  std::string order;
  for (const auto& [name, member] : value.items()) order += name;
  // A tree that sorted its names, as plain nlohmann::json does, would give "amz".
  EXPECT_EQ(order, "zam");
}

// A lone surrogate escape is valid JSON but no text: only reading that string as text fails.
TEST(ManifestJsonTest, LoneSurrogatesFailOnlyWhenTheirStringIsRead) {
  const nlohmann::ordered_json value =
      ManifestJson::Parse(R"({"channel":"a\ud800b","ignored":"\udc00","pair":"\ud83d\ude00","n":"x"})", "the manifest");
  EXPECT_TRUE(ManifestJson::IsUndecodableString(value["channel"]));
  EXPECT_TRUE(ManifestJson::IsUndecodableString(value["ignored"]));
  // The two escapes join to one character: 0x10000 + (0x3D << 10) + 0x200 is U+1F600, four bytes
  // in UTF-8.
  EXPECT_EQ(Json::String(value, "pair"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Json::String(value, "n"), "x");
  EXPECT_EQ(RefusalOf([&] { Json::String(value, "channel"); }),
            Refused(ManifestRefusal::Invalid, "the manifest is invalid: channel isn't valid text"));
  // The noncharacter that stands in while parsing is never taken for a surrogate.
  const nlohmann::ordered_json both =
      ManifestJson::Parse("{\"a\":\"\\ud800\",\"b\":\"\xEF\xBF\xBE\",\"c\":\"\\uFFFF\"}", "the manifest");
  EXPECT_TRUE(ManifestJson::IsUndecodableString(both["a"]));
  // b holds U+FFFE as raw bytes and c holds U+FFFF as an escape; both must come back as text
  // although a, beside them, is a real lone surrogate.
  EXPECT_EQ(Json::String(both, "b"), "\xEF\xBF\xBE");
  EXPECT_EQ(Json::String(both, "c"), "\xEF\xBF\xBF");
  // Names that aren't text can't be told apart, so such a document is refused.
  EXPECT_EQ(ParseRefusal(R"({"a\ud800":1})"),
            Refused(ManifestRefusal::Malformed, "the manifest isn't one JSON object with unique keys"));
  // The trailing comma decides in these three, whether the surrogate or the repeated name comes
  // first; without it, the last text is refused for the repeated name.
  EXPECT_EQ(ParseRefusal(R"({"a":"\ud800",})"), Refused(ManifestRefusal::Malformed, "the manifest isn't JSON"));
  EXPECT_EQ(ParseRefusal(R"({"a":"\ud800","b":1,"b":2,})"), Refused(ManifestRefusal::Malformed, "the manifest isn't JSON"));
  EXPECT_EQ(ParseRefusal(R"({"b":1,"b":2,"a":"\ud800",})"), Refused(ManifestRefusal::Malformed, "the manifest isn't JSON"));
  EXPECT_EQ(ParseRefusal(R"({"b":1,"b":2,"a":"\ud800"})"),
            Refused(ManifestRefusal::Malformed, "the manifest isn't one JSON object with unique keys"));
}

TEST(ManifestJsonTest, FindsDuplicateNamesInAnyTree) {
  nlohmann::ordered_json tree = {{"a", nlohmann::ordered_json::array({{{"b", 1}}, {{"b", 2}}})}};
  // The name b stands twice in the tree but in two separate objects, so it isn't a duplicate.
  EXPECT_FALSE(ManifestJson::HasDuplicateKey(tree));
  // ordered_json refuses to hold a name twice through its own interface; build one by hand.
  auto& members = static_cast<nlohmann::ordered_json::object_t::Container&>(
      tree["a"][1].get_ref<nlohmann::ordered_json::object_t&>());
  // Container is the vector underneath the object, and appending to it looks for no equal name:
  // the second object now holds b as 2 and b as 3.
  members.emplace_back("b", 3);
  EXPECT_TRUE(ManifestJson::HasDuplicateKey(tree));
  EXPECT_FALSE(ManifestJson::HasDuplicateKey(nlohmann::ordered_json(5)));
}

}  // namespace
}  // namespace velkorand::launcher::core::updates
