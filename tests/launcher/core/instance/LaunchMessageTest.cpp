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

// Undecodable text is told from the string's own escapes and bytes: anywhere in the first value,
// in a key as in a value, and nowhere after it; as with any fault, the first one met decides.
TEST(LaunchMessage, UndecodableTextIsFoundInTheEscapesThemselves) {
  EXPECT_EQ(TypeOf(R"({"type": "\\ud800"})"), "\\ud800");
  EXPECT_EQ(TypeOf(R"({"type": "\ud83d\ude00"})"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(TypeOf(R"({"type": "focus"} "\ud800")"), "focus");
  EXPECT_EQ(TypeOf(R"({"type": "focus",, "x": "\ud800"})"), std::nullopt);
  EXPECT_EQ(TypeOf(R"({"type": "focus", "x": 1e400})"), "focus");
  EXPECT_THROW(TypeOf(R"({"type": "focus", "x": ["\ud800\ud800"]})"), UndecodableMessage);
  EXPECT_THROW(TypeOf(R"({"\udc00": 1, "type": "focus"})"), UndecodableMessage);
  EXPECT_THROW(TypeOf("{\"type\": \"focus\", \"x\": \"\xED\xA0\x80\"}"), UndecodableMessage);
}

}  // namespace
}  // namespace velkorand::launcher::core::instance
