#include "launcher/core/base/StrictJson.h"

#include <gtest/gtest.h>

#include "launcher/core/base/JsonWriter.h"

namespace velkorand::launcher::core::base {
namespace {

std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct ProblemCase {
  const char* name;
  std::string text;
  JsonProblem problem;
};

TEST(StrictJsonTest, RefusesWhatTheLauncherNeverAccepts) {
  const ProblemCase cases[] = {
      {"object", R"({"a":1,"b":[true,null,"x"]})", JsonProblem::None},
      {"empty", "", JsonProblem::Syntax},
      {"blank", "  \n", JsonProblem::Syntax},
      {"trailing comma", R"({"a":1,})", JsonProblem::Syntax},
      {"comment", "{/* no */}", JsonProblem::Syntax},
      {"trailing content", "{} {}", JsonProblem::Syntax},
      {"byte-order mark", "\xEF\xBB\xBF{}", JsonProblem::Syntax},
      {"invalid UTF-8 outside strings", "{} \xFF", JsonProblem::NotUtf8},
      {"overlong inside a string", "{\"a\":\"\xC0\xAF\"}", JsonProblem::NotUtf8},
      {"encoded surrogate", "{\"a\":\"\xED\xA0\x80\"}", JsonProblem::NotUtf8},
      {"top-level duplicate", R"({"a":1,"a":2})", JsonProblem::DuplicateKey},
      {"nested duplicate", R"({"x":[{"k":1,"k":1}]})", JsonProblem::DuplicateKey},
      {"duplicate by escape", R"({"payload":1,"p\u0061yload":2})", JsonProblem::DuplicateKey},
      {"same key in sibling objects", R"([{"k":1},{"k":2}])", JsonProblem::None},
      {"lone high surrogate", R"({"a":"\uD800"})", JsonProblem::LoneSurrogate},
      {"lone low surrogate", R"({"a":"\uDC00x"})", JsonProblem::LoneSurrogate},
      {"paired surrogates", R"({"a":"\uD83D\uDE00"})", JsonProblem::None},
      {"depth 64", Nested(64), JsonProblem::None},
      {"depth 65", Nested(65), JsonProblem::TooDeep},
      {"control character in a string", "{\"a\":\"\x01\"}", JsonProblem::Syntax},
      {"content after a NUL", std::string("{\"a\":1}\0{\"b\":2}", 15), JsonProblem::Syntax},
      {"NUL inside a string", std::string("{\"a\":\"x\0y\"}", 11), JsonProblem::Syntax},
  };
  for (const auto& c : cases) {
    const JsonReading reading = StrictJson::Parse(c.text);
    EXPECT_EQ(reading.Problem, c.problem) << c.name << ": " << reading.Message;
  }
}

TEST(StrictJsonTest, ByteOrderMarkOnlyWhenAllowed) {
  JsonReadOptions options;
  options.AllowByteOrderMark = true;
  EXPECT_TRUE(StrictJson::Parse("\xEF\xBB\xBF{\"a\":1}", options).Ok());
}

TEST(StrictJsonTest, KeepsMemberOrder) {
  const JsonReading reading = StrictJson::Parse(R"({"zeta":1,"alpha":2,"mid":{"b":1,"a":2}})");
  ASSERT_TRUE(reading.Ok());
  EXPECT_EQ(reading.Value.dump(), R"({"zeta":1,"alpha":2,"mid":{"b":1,"a":2}})");
}

TEST(StrictJsonTest, NumberTextsSurviveARewrite) {
  JsonReadOptions options;
  options.KeepNumberTexts = true;
  const std::string text = R"({"zeta":1.50,"n":123456789012345678901234,"e":1E3,"list":[0.10,2],"i":-7})";
  JsonReading reading = StrictJson::Parse(text, options);
  ASSERT_TRUE(reading.Ok()) << reading.Message;
  JsonWriteOptions write;
  write.Numbers = &reading.Numbers;
  EXPECT_EQ(JsonWriter::Write(reading.Value, write), text);

  // A number changed since the reading is written as it now is.
  reading.Value["zeta"] = 2.25;
  EXPECT_EQ(JsonWriter::Write(reading.Value, write),
            R"({"zeta":2.25,"n":123456789012345678901234,"e":1E3,"list":[0.10,2],"i":-7})");
}

TEST(StrictJsonTest, WriterEscapesLikeTheFileFormat) {
  nlohmann::ordered_json value = {{"a", "<tag> & 'q' + `b` \"x\" \\ caf\xC3\xA9 \xF0\x9F\x98\x80 \n\x01"}};
  JsonWriteOptions options;
  options.Escaping = JsonEscaping::Ascii;
  EXPECT_EQ(JsonWriter::Write(value, options),
            R"({"a":"\u003Ctag\u003E \u0026 \u0027q\u0027 \u002B \u0060b\u0060 \u0022x\u0022 \\ caf\u00E9 \uD83D\uDE00 \n\u0001"})");
  EXPECT_EQ(JsonWriter::Write(value),
            "{\"a\":\"<tag> & 'q' + `b` \\\"x\\\" \\\\ caf\xC3\xA9 \xF0\x9F\x98\x80 \\n\\u0001\"}");
}

TEST(StrictJsonTest, IndentedFormUsesTwoSpaces) {
  nlohmann::ordered_json value = {{"schema", 1}, {"list", {1, 2}}, {"empty", nlohmann::ordered_json::object()},
                                  {"none", nlohmann::ordered_json::array()}};
  JsonWriteOptions options;
  options.Indented = true;
  EXPECT_EQ(JsonWriter::Write(value, options),
            "{\n  \"schema\": 1,\n  \"list\": [\n    1,\n    2\n  ],\n  \"empty\": {},\n  \"none\": []\n}");
}

}  // namespace
}  // namespace velkorand::launcher::core::base
