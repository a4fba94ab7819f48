#pragma once
// Reads JSON text (RFC 8259, nothing more: no comments, no trailing commas, no byte-order mark)
// as a stream of events without building anything, so that a reader keeps only what it needs:
// the manifest reader the members of 100 000 file entries and not the document around them, the
// pipe-message reader one member. StrictJson builds its trees from the same events.
//
// It is the one place where the escapes of JSON strings are checked: a string whose \u escapes
// hold an unpaired surrogate is valid JSON but no text, and comes marked as such (the reason is
// found in the escapes themselves, never guessed from a message). Every number keeps its text,
// so one beyond the range of a double is still a number, for its reader to refuse or keep.
// Pure functions, safe from any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::base {

enum class JsonProblem : std::int32_t {
  None = 0,
  NotUtf8 = 1,        // the bytes are not strict UTF-8
  Syntax = 2,         // not JSON (includes empty input, trailing content, a byte-order mark)
  DuplicateKey = 3,   // a key appears twice in one object
  TooDeep = 4,        // nesting deeper than the limit
  LoneSurrogate = 5,  // a \u escape of an unpaired surrogate
};

// A string as written between its quotes.
struct JsonText {
  std::string_view Raw;        // escapes as written
  bool Escaped = false;        // Raw holds at least one escape
  bool LoneSurrogate = false;  // a \u escape of an unpaired surrogate: no text
  bool NotUtf8 = false;        // set only by a scan that checks the bytes of strings itself

  bool Decodable() const noexcept { return !LoneSurrogate && !NotUtf8; }
  // The text: Raw itself without escapes, else decoded into `scratch`. Decodable strings only.
  std::string_view Text(std::string& scratch) const;
  std::string Decoded() const;
};

// What a number's text holds, kept the way the JSON trees keep numbers: a whole number that
// fits stays one (unsigned when not negative), anything else is a double, infinite beyond the
// range of a double and zero below it.
struct JsonNumberValue {
  enum class Type : std::int32_t { Signed = 0, Unsigned = 1, Double = 2 };
  Type Kind = Type::Unsigned;
  std::int64_t Signed = 0;
  std::uint64_t Unsigned = 0;
  double Double = 0;
};

struct JsonNumber {
  std::string_view Text;
  bool Integer = false;  // no fraction and no exponent

  JsonNumberValue Value() const noexcept;
  // The double a number's text stands for, infinite beyond the range (Text must be a JSON number).
  static double DoubleOf(std::string_view text) noexcept;
};

// What a scan tells its reader. Each call answers false to end the scan there.
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;
  virtual bool Null() = 0;
  virtual bool Bool(bool value) = 0;
  virtual bool Number(const JsonNumber& number) = 0;
  virtual bool String(const JsonText& text) = 0;
  virtual bool Key(const JsonText& name) = 0;
  virtual bool StartObject() = 0;
  virtual bool EndObject() = 0;
  virtual bool StartArray() = 0;
  virtual bool EndArray() = 0;
};

struct JsonScanOptions {
  int MaxDepth = 64;
  // Keys are compared as decoded text. A repeated key is reported once the whole text has been
  // found to be JSON, so that broken JSON is always reported as such.
  bool FindDuplicateKeys = true;
  // For text whose UTF-8 was not checked as a whole beforehand: strings are checked one by one
  // (JsonText::NotUtf8); any other byte beyond ASCII is a syntax error in any case.
  bool CheckStringUtf8 = false;
  // Ends with the first value; what follows it is never looked at.
  bool OnlyFirstValue = false;
};

struct JsonScan {
  JsonProblem Problem = JsonProblem::None;  // None, Syntax, TooDeep or DuplicateKey (NotUtf8 from StrictJson)
  std::string Message;                      // for logs: what and where, never the text itself
  bool Stopped = false;                     // the reader ended the scan
  bool RootIsObject = false;                // the text's value is an object
  bool LoneSurrogateKey = false;            // some key holds a lone surrogate: no text

  bool Ok() const noexcept { return Problem == JsonProblem::None; }
};

class JsonScanner {
 public:
  static JsonScan Scan(std::string_view text, JsonEvents& events, const JsonScanOptions& options = {});
};

}  // namespace velkorand::launcher::core::base
