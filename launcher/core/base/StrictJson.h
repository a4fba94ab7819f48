#pragma once
// The strict JSON reader of every file the launcher owns, every manifest and every pipe frame.
// Beyond RFC 8259 it refuses invalid UTF-8 (before parsing), a key that appears twice in one
// object at any depth (also when the two spellings differ only by escapes), and nesting deeper
// than the limit; it tells a lone surrogate escape apart from other syntax errors, keeps member
// order, and can keep the exact text of numbers so that a rewrite leaves them as they stood.
// Pure functions, safe from any thread.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velkorand::launcher::core::base {

enum class JsonProblem : std::int32_t {
  None = 0,
  NotUtf8 = 1,        // the bytes are not strict UTF-8
  Syntax = 2,         // not JSON (includes empty input, trailing content, a byte-order mark)
  DuplicateKey = 3,   // a key appears twice in one object
  TooDeep = 4,        // nesting deeper than the limit
  LoneSurrogate = 5,  // a \u escape of an unpaired surrogate
};

// Number texts that would not survive a rewrite as nlohmann writes them ("1.50", a 24-digit
// integer, "1e3"), keyed by JSON pointer. JsonWriter uses a text when the number at that place
// still holds the value it was read with.
using JsonNumberTexts = std::map<std::string, std::string>;

struct JsonReadOptions {
  int MaxDepth = 64;
  bool AllowByteOrderMark = false;
  bool KeepNumberTexts = false;
  // Off only to learn what else is wrong with a text that repeats a key.
  bool RefuseDuplicateKeys = true;
};

struct JsonReading {
  nlohmann::ordered_json Value;
  JsonProblem Problem = JsonProblem::None;
  std::string Message;  // the reader's own description of the problem, for logs
  JsonNumberTexts Numbers;

  bool Ok() const noexcept { return Problem == JsonProblem::None; }
};

class StrictJson {
 public:
  static JsonReading Parse(std::string_view text, const JsonReadOptions& options = {});
};

}  // namespace velkorand::launcher::core::base
