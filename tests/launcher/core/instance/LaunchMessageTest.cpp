#include "launcher/core/instance/LaunchMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace velkorand::launcher::core::instance {
namespace {

std::optional<std::string> TypeOf(std::string_view text) {
  return LaunchMessage::TypeOf({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::string Nested(int depth) {
  return std::string(static_cast<std::size_t>(depth - 1), '[') + std::string(static_cast<std::size_t>(depth - 1), ']');
}

TEST(LaunchMessage, TypeOfReadsTheStringTypeOfTheFirstObject) {
  struct Case {
    std::string Body;
    std::optional<std::string> Type;
  };
  const Case cases[] = {
      {R"({"type": "focus"})", "focus"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"{\"type\": \"focus\"", std::nullopt},
      {"not json", std::nullopt},
      {R"(["type", "focus"])", std::nullopt},
      {R"("focus")", std::nullopt},
      {R"({"type": 1})", std::nullopt},
      {R"({"type": null})", std::nullopt},
      {R"({"kind": "focus"})", std::nullopt},
      {R"({"Type": "focus"})", std::nullopt},
      {R"({"type": "Focus"})", "Focus"},
      {R"({"type": "focus "})", "focus "},
      {R"({"type": "fo\u0063us"})", "focus"},
      {R"({"a": {"type": "inner"}, "type": "outer"})", "outer"},
      {R"({"a": {"type": "inner"}})", std::nullopt},
      // What follows the first value is never looked at.
      {R"({"type": "focus"}{"type": "other"})", "focus"},
      {"{\"type\": \"focus\"} \xFF garbage", "focus"},
      // The last of several "type" members counts, whatever it holds.
      {R"({"type": "first", "type": "focus"})", "focus"},
      {R"({"type": "focus", "type": 2})", std::nullopt},
      {R"({"type": "focus", "type": {"a": 1}})", std::nullopt},
      {R"({"type": "focus",})", std::nullopt},
      {R"({"type": "focus" /* c */})", std::nullopt},
      {"\xEF\xBB\xBF{\"type\": \"focus\"}", std::nullopt},
      {R"({"type": "focus", "deep": )" + Nested(64) + "}", "focus"},
      {R"({"type": "focus", "deep": )" + Nested(65) + "}", std::nullopt},
      // Broken JSON whose own text happens to name what undecodable text is called is still
      // only broken JSON.
      {R"({"type": "UTF-8)", std::nullopt},
      {R"({"type": "ill-formed UTF-8 byte)", std::nullopt},
      {"{\"type\": \"surrogate\x01\"}", std::nullopt},
      {R"({"type": "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Body);
    EXPECT_EQ(TypeOf(c.Body), c.Type);
  }
}

TEST(LaunchMessage, TypeOfFailsForAnUndecodableType) {
  EXPECT_THROW(TypeOf("{\"type\": \"fo\xC3\x28us\"}"), UndecodableMessage);
  EXPECT_THROW(TypeOf(R"({"type": "\ud800"})"), UndecodableMessage);
  EXPECT_THROW(TypeOf(R"({"type": "\udc00"})"), UndecodableMessage);
  EXPECT_THROW(TypeOf("{\"type\": \"fo\xC3\"}"), UndecodableMessage);
}

// Undecodable text is told from the string's own escapes and bytes, and only the root's "type"
// member counts: text elsewhere that can't be decoded leaves the kind readable.
TEST(LaunchMessage, OnlyAnUndecodableTypeFails) {
  struct Case {
    std::string Body;
    std::optional<std::string> Type;
  };
  const Case cases[] = {
      {R"({"type": "\\ud800"})", "\\ud800"},
      {R"({"type": "\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
      {R"({"type": "focus"} "\ud800")", "focus"},
      {R"({"type": "focus",, "x": "\ud800"})", std::nullopt},
      {R"({"type": "focus", "x": 1e400})", "focus"},
      {R"({"type": "focus", "x": ["\ud800\ud800"]})", "focus"},
      {R"({"\udc00": 1, "type": "focus"})", "focus"},
      {"{\"type\": \"focus\", \"x\": \"\xED\xA0\x80\"}", "focus"},
      {"{\"x\": \"\xFF\xFE\", \"type\": \"token\", \"name\": \"a\xC3\x28" "b\"}", "token"},
      {"{\"type\": \"token\", \"\xC3\x28\": \"\xC3\"}", "token"},
      {R"({"a": {"type": "\ud800"}, "type": "focus"})", "focus"},
      {R"({"\ud800": "x"})", std::nullopt},
      {R"({"type": 1, "x": "\udc00"})", std::nullopt},
      // The last "type" counts, so an undecodable earlier one is never decoded.
      {R"({"type": "\ud800", "type": "focus"})", "focus"},
      // Broken JSON is broken JSON, whatever its "type" holds.
      {R"({"type": "\ud800",, "x": 1})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Body);
    EXPECT_EQ(TypeOf(c.Body), c.Type);
  }
  EXPECT_THROW(TypeOf(R"({"x": "\ud800", "type": "\ud800"})"), UndecodableMessage);
  EXPECT_THROW(TypeOf("{\"type\": \"\xC3\x28\", \"x\": \"ok\"}"), UndecodableMessage);
  EXPECT_THROW(TypeOf(R"({"type": "focus", "type": "\udc00"})"), UndecodableMessage);
}

}  // namespace
}  // namespace velkorand::launcher::core::instance
