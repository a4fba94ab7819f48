#pragma once
// Writes a JSON tree the way the launcher's own files and wire messages are written: compact or
// indented by two spaces, members in tree order, and either minimal escaping or the escaping of
// the launcher's file format (everything outside printable ASCII and the HTML-sensitive
// characters as \u escapes with upper-case hex). Pure functions, safe from any thread.
#include <string>

#include <nlohmann/json.hpp>

#include "launcher/core/base/StrictJson.h"

namespace velkorand::launcher::core::base {

enum class JsonEscaping : std::int32_t {
  Minimal = 0,  // only '"', '\\' and control characters
  Ascii = 1,    // also every non-ASCII character and < > & ' + ` as \uXXXX
};

struct JsonWriteOptions {
  bool Indented = false;
  JsonEscaping Escaping = JsonEscaping::Minimal;
  // Number texts from a strict reading; written in place of numbers that still hold their value.
  const JsonNumberTexts* Numbers = nullptr;
};

class JsonWriter {
 public:
  static std::string Write(const nlohmann::ordered_json& value, const JsonWriteOptions& options = {});
  // One JSON string literal, quotes included.
  static std::string Quote(std::string_view text, JsonEscaping escaping = JsonEscaping::Minimal);
};

}  // namespace velkorand::launcher::core::base
