#pragma once
// The strict JSON reader of every file the launcher owns, every manifest and every pipe frame.
// Beyond RFC 8259 it refuses invalid UTF-8 (before parsing), a key that appears twice in one
// object at any depth (also when the two spellings differ only by escapes), and nesting deeper
// than the limit; it tells a lone surrogate escape apart from other faults, keeps member order,
// and can keep the exact text of numbers so that a rewrite leaves them as they stood (a number
// beyond the range of a double is read as an infinite one). The faults rank as they would be
// found one after the other: bytes that are not UTF-8, then broken JSON (or too deep a nesting),
// then a repeated key, then a lone surrogate. Pure functions, safe from any thread.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "launcher/core/base/JsonScanner.h"

namespace velkorand::launcher::core::base {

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
  // For documents where a string that is no text fails only when it is read: such a string
  // becomes an empty binary value instead of a problem (a key holding one still is a problem).
  bool LoneSurrogatesAsBinary = false;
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

  // The same checks with the reader's own events, for readers that keep only part of a document:
  // the answer's problem is NotUtf8, Syntax, TooDeep or DuplicateKey, and strings that are no
  // text reach `events` marked as such (NumberTexts and LoneSurrogatesAsBinary are the tree's).
  static JsonScan Scan(std::string_view text, JsonEvents& events, const JsonReadOptions& options = {});
};

}  // namespace velkorand::launcher::core::base
