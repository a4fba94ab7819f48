/*
 * Feeds JSON text to an event scanner and compares the events, the kind of problem and the point
 * where it stops. The scanner builds no tree: it calls the reader for each value, key and bracket,
 * and the reader's answer decides whether it goes on. A recorder turns those calls into a list of
 * words, so whole streams can be compared at once. Options change the depth limit, the search for
 * repeated keys, the UTF-8 check of strings and whether text after the first value counts.
 */
#include "launcher/core/base/JsonScanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velkorand::launcher::core::base {
namespace {

// Writes down every event as a word, so that a test can compare the whole stream.
class Recorder : public JsonEvents {
 public:
  bool Null() override { return Add("null"); }
  bool Bool(bool value) override { return Add(value ? "true" : "false"); }
  bool Number(const JsonNumber& number) override {
    // Both prefixes are four characters long; the number test relies on that when it cuts them off
    // with substr(4).
    return Add(std::string(number.Integer ? "int:" : "num:") + std::string(number.Text));
  }
  bool String(const JsonText& text) override { return Add("str:" + Describe(text)); }
  bool Key(const JsonText& name) override { return Add("key:" + Describe(name)); }
  bool StartObject() override { return Add("{"); }
  bool EndObject() override { return Add("}"); }
  bool StartArray() override { return Add("["); }
  bool EndArray() override { return Add("]"); }

  std::vector<std::string> Events;
  // At its default the limit is never reached, so the recorder lets every scan run to its end.
  std::size_t StopAfter = std::numeric_limits<std::size_t>::max();

 private:
  static std::string Describe(const JsonText& text) {
    // The flags are checked before decoding, so a string with no valid UTF-8 form is recorded as a
    // fixed word.
    if (text.LoneSurrogate) return "<lone surrogate>";
    if (text.NotUtf8) return "<not UTF-8>";
    return text.Decoded();
  }
  bool Add(std::string event) {
    Events.push_back(std::move(event));
    // The event that reaches the limit is still recorded. With a limit of 2 the first event
    // answers 1 < 2, go on, and the second 2 < 2, stop.
    return Events.size() < StopAfter;
  }
};

TEST(JsonScannerTest, TellsEveryValueInOrder) {
  Recorder recorder;
  const JsonScan scan = JsonScanner::Scan(
      R"( {"a" : [1, -2.5e3, true, false, null, "x\n\u00e9\ud83d\ude00"], "b":{}, "c":[]} )", recorder);
  ASSERT_TRUE(scan.Ok()) << scan.Message;
  const std::vector<std::string> expected = {
      "{", "key:a", "[", "int:1", "num:-2.5e3", "true", "false", "null", "str:x\n\xC3\xA9\xF0\x9F\x98\x80", "]",
      "key:b", "{", "}", "key:c", "[", "]", "}"};
  EXPECT_EQ(recorder.Events, expected);
}

TEST(JsonScannerTest, RefusesWhatRfc8259Refuses) {
  // Besides broken structure, these cover leniencies other parsers allow: trailing commas, leading
  // zeros, a raw tab in a string, a byte order mark, single quotes and NaN.
  const char* const broken[] = {
      "", " ", "{", "[1,]", "{\"a\":1,}", "{\"a\"}", "{\"a\" 1}", "{a:1}", "[01]", "[1.]", "[.5]", "[+1]", "[1e]",
      "[-]", "[tru]", "[nul]", "[\"\\x\"]", "[\"\\u12g4\"]", "[\"a]", "[\"\t\"]", "{} x", "\xEF\xBB\xBF{}", "[1 2]",
      "['a']", "[NaN]", "[Infinity]"};
  for (const char* text : broken) {
    Recorder recorder;
    EXPECT_EQ(JsonScanner::Scan(text, recorder).Problem, JsonProblem::Syntax) << text;
  }
}

TEST(JsonScannerTest, NumbersKeepTheirTextAndReadAsTheTreesKeepThem) {
  struct Case {
    std::string Text;
    JsonNumberValue::Type Kind;
    double AsDouble;
  };
  const double infinity = std::numeric_limits<double>::infinity();
  // Whole numbers stay exact while they fit: up to 2^64 - 1 unsigned, down to -2^63 signed, and
  // one step beyond either they become doubles. A fraction or exponent always gives a double, even
  // for 1e3. Too large gives infinity and too small gives 0, judged on the whole number:
  // 0.00001e400 is 1e395, still beyond the range of a double.
  const Case cases[] = {
      {"0", JsonNumberValue::Type::Unsigned, 0},
      {"-0", JsonNumberValue::Type::Signed, 0},
      {"18446744073709551615", JsonNumberValue::Type::Unsigned, 18446744073709551615.0},
      {"18446744073709551616", JsonNumberValue::Type::Double, 18446744073709551616.0},
      {"-9223372036854775808", JsonNumberValue::Type::Signed, -9223372036854775808.0},
      {"-9223372036854775809", JsonNumberValue::Type::Double, -9223372036854775809.0},
      {"1.5", JsonNumberValue::Type::Double, 1.5},
      {"1e3", JsonNumberValue::Type::Double, 1000},
      {"1e400", JsonNumberValue::Type::Double, infinity},
      {"-1E+400", JsonNumberValue::Type::Double, -infinity},
      {std::string(400, '9'), JsonNumberValue::Type::Double, infinity},
      {"0." + std::string(400, '0') + "1", JsonNumberValue::Type::Double, 0},
      {"1e-400", JsonNumberValue::Type::Double, 0},
      {"0.00001e400", JsonNumberValue::Type::Double, infinity},
      {"4.9e-324", JsonNumberValue::Type::Double, 4.9e-324},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    ASSERT_TRUE(JsonScanner::Scan("[" + c.Text + "]", recorder).Ok()) << c.Text;
    // Event 0 is the opening bracket, so event 1 is the number; its text must come back unchanged,
    // even with 400 digits.
    EXPECT_EQ(recorder.Events[1].substr(4), c.Text);
    const JsonNumber number{c.Text, c.Text.find_first_of(".eE") == std::string::npos};
    const JsonNumberValue value = number.Value();
    EXPECT_EQ(value.Kind, c.Kind) << c.Text;
    if (c.Kind == JsonNumberValue::Type::Double) {
      EXPECT_EQ(value.Double, c.AsDouble) << c.Text;
    }
    EXPECT_EQ(JsonNumber::DoubleOf(c.Text), c.AsDouble) << c.Text;
  }
}

TEST(JsonScannerTest, ARepeatedKeyIsReportedOnlyForJsonText) {
  std::string many = "{";
  // The text stays open after a comma, so each case below can end it in its own way: with a new
  // key, a repeated one or a syntax error.
  for (int i = 0; i < 5000; ++i) many += "\"k" + std::to_string(i) + "\":0,";
  const std::string unique = many + "\"last\":0}";
  const struct {
    std::string Text;
    JsonProblem Problem;
  } cases[] = {
      {R"({"a":1,"b":{"a":2}})", JsonProblem::None},
      {R"({"a":1,"a":2})", JsonProblem::DuplicateKey},
      {R"({"a":1,"\u0061":2})", JsonProblem::DuplicateKey},
      {R"({"\ud800":1,"\uD800":2})", JsonProblem::DuplicateKey},
      {R"({"\ud800":1,"\udc00":2})", JsonProblem::None},
      {R"({"a":1,"a":2,)", JsonProblem::Syntax},
      {R"({"a":1,"a":2,"b":[[[]]]})", JsonProblem::DuplicateKey},
      {unique, JsonProblem::None},
      {many + "\"k4999\":1}", JsonProblem::DuplicateKey},
      {many + "\"\\u006b17\":1}", JsonProblem::DuplicateKey},
      {many + "\"k17\":1,}", JsonProblem::Syntax},
  };
  for (const auto& c : cases) {
    Recorder recorder;
    EXPECT_EQ(JsonScanner::Scan(c.Text, recorder).Problem, c.Problem) << c.Text.substr(0, 40);
  }
  Recorder recorder;
  JsonScanOptions options;
  options.FindDuplicateKeys = false;
  EXPECT_TRUE(JsonScanner::Scan(R"({"a":1,"a":2})", recorder, options).Ok());
}

TEST(JsonScannerTest, NestingIsLimited) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  Recorder deep;
  EXPECT_TRUE(JsonScanner::Scan(nested(64), deep).Ok());
  Recorder tooDeep;
  EXPECT_EQ(JsonScanner::Scan(nested(65), tooDeep).Problem, JsonProblem::TooDeep);
  Recorder three;
  JsonScanOptions options;
  options.MaxDepth = 3;
  // Objects and arrays count alike: object, array, object makes 3 levels, which is allowed, and
  // the array inside "b" below would be the fourth.
  EXPECT_EQ(JsonScanner::Scan("{\"a\":[{}]}", three, options).Problem, JsonProblem::None);
  EXPECT_EQ(JsonScanner::Scan("{\"a\":[{\"b\":[]}]}", three, options).Problem, JsonProblem::TooDeep);
}

TEST(JsonScannerTest, TheFirstValueAloneAndStringsCheckedOneByOne) {
  JsonScanOptions options;
  options.OnlyFirstValue = true;
  options.CheckStringUtf8 = true;
  Recorder recorder;
  // The byte C3 must be followed by a continuation byte, and 28 is none, so that string is
  // reported as not UTF-8 while the scan goes on. The stray FF after the closing brace is never
  // judged, because the first value has ended.
  ASSERT_TRUE(JsonScanner::Scan("{\"a\":\"b\\u00e9\xC3\xA9\",\"c\":\"\xC3\x28\"} \xFF anything", recorder, options).Ok());
  const std::vector<std::string> expected = {"{", "key:a", "str:b\xC3\xA9\xC3\xA9", "key:c", "str:<not UTF-8>", "}"};
  EXPECT_EQ(recorder.Events, expected);
  Recorder outside;
  // The leniency holds for strings only: the same kind of bytes where a value should start are a
  // syntax error.
  EXPECT_EQ(JsonScanner::Scan("{\"a\":\xC3\xA9}", outside, options).Problem, JsonProblem::Syntax);
}

TEST(JsonScannerTest, TheReaderCanEndTheScan) {
  Recorder recorder;
  recorder.StopAfter = 2;
  // The reader stops at the first key, so neither the repeated key nor the text after the object
  // is reached, and stopping counts as no problem.
  const JsonScan scan = JsonScanner::Scan(R"({"a":1,"a":2} broken)", recorder);
  EXPECT_TRUE(scan.Stopped);
  EXPECT_EQ(scan.Problem, JsonProblem::None);
  EXPECT_EQ(recorder.Events.size(), 2u);
}

TEST(JsonScannerTest, LongStringsWithEscapesAnywhere) {
  // Each place of a quote, backslash or control character within an eight-byte step.
  for (std::size_t at = 0; at < 24; ++at) {
    const std::string before(at, 'x');
    Recorder quoted;
    ASSERT_TRUE(JsonScanner::Scan("[\"" + before + "\\\"" + before + "\"]", quoted).Ok()) << at;
    EXPECT_EQ(quoted.Events[1], "str:" + before + "\"" + before);
    Recorder control;
    // 1F is the last control character that JSON forbids unescaped in a string; 7F below lies
    // outside that range and passes.
    EXPECT_EQ(JsonScanner::Scan("[\"" + before + "\x1F" + before + "\"]", control).Problem, JsonProblem::Syntax);
    Recorder high;
    EXPECT_TRUE(JsonScanner::Scan("[\"" + before + "\x7F\xC3\xA9" + before + "\"]", high).Ok());
  }
}

}  // namespace
}  // namespace velkorand::launcher::core::base
