/*
 * Checks the strict JSON reader and the writer that puts its trees back into text. Parse returns a
 * JsonReading with a problem kind, a message, the value tree and, on request, the original number
 * texts. Handing those texts to JsonWriter lets an unchanged document come back byte for byte. The
 * tables also fix which problem is reported when a text has more than one.
 */
#include "launcher/core/base/StrictJson.h"

#include <gtest/gtest.h>

#include <limits>

#include "launcher/core/base/JsonWriter.h"

namespace velkorand::launcher::core::base {
namespace {

// Builds arrays nested to the given depth: 2 gives "[[]]".
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct ProblemCase {
  const char* name;
  // A std::string, so that the cases with a NUL can carry their full length past it.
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

// Whether a string is no text is told from its escapes alone, whatever the words around them,
// and only a text that is JSON otherwise (and repeats no key) is refused for it.
TEST(StrictJsonTest, LoneSurrogatesAreFoundInTheEscapesThemselves) {
  const ProblemCase cases[] = {
      {"a control character after the word surrogate", "{\"x\":\"surrogate\x01\"}", JsonProblem::Syntax},
      {"the reader's own words in a key", R"({"surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF":1})",
       JsonProblem::None},
      {"the words, then broken JSON", R"({"x":"invalid string: surrogate U+D800)", JsonProblem::Syntax},
      {"an escaped backslash before u", R"({"a":"\\ud800"})", JsonProblem::None},
      {"an escaped backslash, then a lone escape", R"({"a":"\\\ud800"})", JsonProblem::LoneSurrogate},
      {"high after high", R"({"a":"\ud800\ud800"})", JsonProblem::LoneSurrogate},
      {"low before high", R"({"a":"\udc00\ud800"})", JsonProblem::LoneSurrogate},
      {"high before text", R"({"a":"\uDBFFx"})", JsonProblem::LoneSurrogate},
      {"high before another escape", R"({"a":"\ud83d\n"})", JsonProblem::LoneSurrogate},
      {"a pair in upper and lower case", R"({"a":"\uD83D\ude00"})", JsonProblem::None},
      {"in a key", R"({"\udc00":1})", JsonProblem::LoneSurrogate},
      {"deep inside", R"({"a":[{"b":["x","\ud800"]}]})", JsonProblem::LoneSurrogate},
      {"then broken JSON", R"({"a":"\ud800",})", JsonProblem::Syntax},
      {"then too deep", R"({"a":"\ud800","b":)" + Nested(64) + "}", JsonProblem::TooDeep},
      {"then a repeated key", R"({"a":"\ud800","b":1,"b":2})", JsonProblem::DuplicateKey},
      {"a broken escape", R"({"a":"\ud80"})", JsonProblem::Syntax},
      {"a high one before a broken escape", R"({"a":"\ud800\u12"})", JsonProblem::Syntax},
  };
  for (const auto& c : cases) {
    const JsonReading reading = StrictJson::Parse(c.text);
    EXPECT_EQ(reading.Problem, c.problem) << c.name << ": " << reading.Message;
  }
  JsonReadOptions options;
  // With this option a string value holding a lone surrogate is read as a binary node instead of
  // being refused, so the caller can tell it from text.
  options.LoneSurrogatesAsBinary = true;
  const JsonReading binary = StrictJson::Parse(R"({"a":"\ud800","b":"\ud83d\ude00"})", options);
  ASSERT_TRUE(binary.Ok()) << binary.Message;
  EXPECT_TRUE(binary.Value["a"].is_binary());
  // A proper pair stays text even with the option: D83D and DE00 combine to U+1F600, which is
  // these four bytes in UTF-8.
  EXPECT_EQ(binary.Value["b"], "\xF0\x9F\x98\x80");
  // The option covers values only; a key with a lone surrogate is still refused.
  EXPECT_EQ(StrictJson::Parse(R"({"\ud800":1})", options).Problem, JsonProblem::LoneSurrogate);
}

// A number beyond the range of a double is JSON: the tree holds an infinite double, and a
// rewrite puts its text back.
TEST(StrictJsonTest, NumbersBeyondTheRangeOfADoubleAreRead) {
  // 400 digits are close to 1e400, far above the largest double of about 1.8e308, so a plain
  // integer overflows as well as an exponent.
  const std::string nines(400, '9');
  JsonReadOptions options;
  // Without the texts the rewrite below could not work: infinity has no JSON form, and 1e-400 has
  // become 0.
  options.KeepNumberTexts = true;
  const std::string text = R"({"big":1e400,"nines":)" + nines + R"(,"low":-1E+400,"tiny":1e-400,"list":[)" + nines + "]}";
  JsonReading reading = StrictJson::Parse(text, options);
  ASSERT_TRUE(reading.Ok()) << reading.Message;
  EXPECT_EQ(reading.Value["big"].get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(reading.Value["nines"].get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(reading.Value["low"].get<double>(), -std::numeric_limits<double>::infinity());
  // Too small rather than too large, so it rounds to zero and not to an infinity.
  EXPECT_EQ(reading.Value["tiny"].get<double>(), 0.0);
  JsonWriteOptions write;
  // The options hold a pointer into the reading, which must therefore outlive the write.
  write.Numbers = &reading.Numbers;
  EXPECT_EQ(JsonWriter::Write(reading.Value, write), text);
}

TEST(StrictJsonTest, ByteOrderMarkOnlyWhenAllowed) {
  JsonReadOptions options;
  // The same three leading bytes are a syntax error under the default options, as the first table
  // shows.
  options.AllowByteOrderMark = true;
  EXPECT_TRUE(StrictJson::Parse("\xEF\xBB\xBF{\"a\":1}", options).Ok());
}

TEST(StrictJsonTest, KeepsMemberOrder) {
  // Neither level is in alphabetical order, so a tree that sorted its keys would fail here.
  const JsonReading reading = StrictJson::Parse(R"({"zeta":1,"alpha":2,"mid":{"b":1,"a":2}})");
  ASSERT_TRUE(reading.Ok());
  EXPECT_EQ(reading.Value.dump(), R"({"zeta":1,"alpha":2,"mid":{"b":1,"a":2}})");
}

TEST(StrictJsonTest, NumberTextsSurviveARewrite) {
  JsonReadOptions options;
  options.KeepNumberTexts = true;
  // Each of these spellings would be lost through a number type: 1.50 and 0.10 drop their last
  // zero, the 24-digit integer does not fit 64 bits, and 1E3 loses its exponent.
  const std::string text = R"({"zeta":1.50,"n":123456789012345678901234,"e":1E3,"list":[0.10,2],"i":-7})";
  JsonReading reading = StrictJson::Parse(text, options);
  ASSERT_TRUE(reading.Ok()) << reading.Message;
  JsonWriteOptions write;
  write.Numbers = &reading.Numbers;
  EXPECT_EQ(JsonWriter::Write(reading.Value, write), text);

  // A number changed since the reading is written as it now is.
  reading.Value["zeta"] = 2.25;
  // Only zeta changes; the members whose values are as they were read keep their original
  // spelling.
  EXPECT_EQ(JsonWriter::Write(reading.Value, write),
            R"({"zeta":2.25,"n":123456789012345678901234,"e":1E3,"list":[0.10,2],"i":-7})");
}

TEST(StrictJsonTest, WriterEscapesLikeTheFileFormat) {
  nlohmann::ordered_json value = {{"a", "<tag> & 'q' + `b` \"x\" \\ caf\xC3\xA9 \xF0\x9F\x98\x80 \n\x01"}};
  JsonWriteOptions options;
  options.Escaping = JsonEscaping::Ascii;
  EXPECT_EQ(JsonWriter::Write(value, options),
            R"({"a":"\u003Ctag\u003E \u0026 \u0027q\u0027 \u002B \u0060b\u0060 \u0022x\u0022 \\ caf\u00E9 \uD83D\uDE00 \n\u0001"})");
  // By default only what JSON requires is escaped: the quote, the backslash and control
  // characters. Other text stays as its UTF-8 bytes.
  EXPECT_EQ(JsonWriter::Write(value),
            "{\"a\":\"<tag> & 'q' + `b` \\\"x\\\" \\\\ caf\xC3\xA9 \xF0\x9F\x98\x80 \\n\\u0001\"}");
}

TEST(StrictJsonTest, IndentedFormUsesTwoSpaces) {
  // The outer braces hold only pairs that begin with a string, so nlohmann builds an object; {1,
  // 2} becomes an array. Empty containers must be named, since bare braces would not say which
  // kind is meant.
  nlohmann::ordered_json value = {{"schema", 1}, {"list", {1, 2}}, {"empty", nlohmann::ordered_json::object()},
                                  {"none", nlohmann::ordered_json::array()}};
  JsonWriteOptions options;
  options.Indented = true;
  // Empty containers stay on one line, and no line end follows the last brace.
  EXPECT_EQ(JsonWriter::Write(value, options),
            "{\n  \"schema\": 1,\n  \"list\": [\n    1,\n    2\n  ],\n  \"empty\": {},\n  \"none\": []\n}");
}

}  // namespace
}  // namespace velkorand::launcher::core::base
