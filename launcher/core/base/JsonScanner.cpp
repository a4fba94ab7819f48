/*
 * Walks JSON text once by recursive descent, with a single cursor that each reading step moves
 * past what it accepted. Strings, numbers and keys go to the reader as views into the source text,
 * so they last no longer than that text does. A false from any step unwinds the whole recursion,
 * and the scan result tells whether the text failed or the reader stopped. Repeated keys are
 * tracked beside this, one level per open object, and reported only at the end. Decoding of
 * escapes and conversion of numbers happen later, when the reader asks for them.
 */
#include "launcher/core/base/JsonScanner.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "launcher/core/base/Utf8.h"

namespace velkorand::launcher::core::base {
namespace {

int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
// The -1 that EscapedUnitAt gives for no escape lies outside both surrogate ranges, so its result
// can be tested here without a check first.
bool IsHighSurrogate(std::int32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::int32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code unit of a "\uXXXX" escape at `at`, or -1 when there is none.
std::int32_t EscapedUnitAt(const char* at, const char* end) noexcept {
  if (end - at < 6 || at[0] != '\\' || at[1] != 'u') return -1;
  std::int32_t unit = 0;
  for (int i = 2; i < 6; ++i) {
    const int digit = HexValue(at[i]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

// Appends the text of `raw`, whose escapes a scan has found well-formed. A lone surrogate comes
// out in the three-byte form that UTF-8 forbids: no text, but two such names still compare as
// they are written.
void AppendDecoded(std::string_view raw, std::string& out) {
  const char* at = raw.data();
  const char* const end = raw.data() + raw.size();
  while (at < end) {
    const char* slash = static_cast<const char*>(std::memchr(at, '\\', static_cast<std::size_t>(end - at)));
    if (slash == nullptr) {
      out.append(at, end);
      return;
    }
    out.append(at, slash);
    const char kind = slash[1];
    // Reading slash[1] and stepping two bytes stays inside raw because the scan accepted each
    // escape as complete.
    at = slash + 2;
    switch (kind) {
      case 'b': out += '\b'; continue;
      case 'f': out += '\f'; continue;
      case 'n': out += '\n'; continue;
      case 'r': out += '\r'; continue;
      case 't': out += '\t'; continue;
      case 'u': break;
      default: out += kind; continue;  // " \ /
    }
    auto unit = static_cast<std::uint32_t>(EscapedUnitAt(slash, end));
    at = slash + 6;
    if (IsHighSurrogate(static_cast<std::int32_t>(unit))) {
      const std::int32_t low = EscapedUnitAt(at, end);
      if (IsLowSurrogate(low)) {
        // Joins the pair into one scalar: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
        at += 6;
      }
    }
    AppendUtf8(out, static_cast<char32_t>(unit));
  }
}

// The first byte at or after `at` that ends a run of plain string content: a quote, a
// backslash, a control character, or `end`. Eight bytes at a time: a manifest envelope is
// mostly one string of 20 MiB.
const char* SkipPlain(const char* at, const char* end) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    while (end - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at, sizeof word);
      const std::uint64_t quote = word ^ (ones * '"');
      const std::uint64_t slash = word ^ (ones * '\\');
      // A byte's high bit is set where it is zero (or below 0x20); borrows can only mark bytes
      // above the first true one, so the lowest mark is exact.
      const std::uint64_t marks =
          (((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((word - ones * 0x20) & ~word)) & highs;
      // The lowest mark belongs to the first matching byte, as the word is little-endian. A match
      // in the third byte sets bit 23, and 23 >> 3 gives offset 2.
      if (marks != 0) return at + (std::countr_zero(marks) >> 3);
      at += 8;
    }
  }
  // Handles the last seven bytes or fewer, and the whole run on a big-endian machine, with the
  // same three stop conditions.
  while (at < end) {
    const auto c = static_cast<unsigned char>(*at);
    if (c == '"' || c == '\\' || c < 0x20) return at;
    ++at;
  }
  return end;
}

// Where an object's key was written: in the text, or (with escapes) decoded into the arena.
struct KeyRef {
  // An offset rather than a pointer, because the arena may move its bytes when a later key is
  // appended.
  std::size_t Offset = 0;
  std::size_t Length = 0;
  bool InArena = false;
};

// The keys of one open object. Small objects are searched in a line; past a few keys a table
// of indexes (four bytes a slot) keeps a hostile object of a million keys linear in time and
// small in memory.
struct Level {
  std::vector<KeyRef> Keys;
  // Stays empty while the object is searched in a line; Holds takes an empty table as the sign to
  // do so.
  std::vector<std::uint32_t> Table;  // 0 empty, else 1 + an index into Keys
  // The arena's size when the object opened; closing the object cuts the arena back to it.
  std::size_t ArenaMark = 0;
};

// The 17th distinct key makes the first table, of 4 * 16 = 64 slots. Table sizes must be powers of
// two, since slots are chosen with a mask.
constexpr std::size_t LinearKeys = 16;

class Scanner {
 public:
  Scanner(std::string_view text, JsonEvents& events, const JsonScanOptions& options)
      : text_(text), at_(text.data()), end_(text.data() + text.size()), events_(events), options_(options) {}

  JsonScan Run() {
    SkipBlank();
    // Set from the first character alone, so it is true even when the object turns out to be
    // broken.
    scan_.RootIsObject = at_ < end_ && *at_ == '{';
    if (Value(0) && !options_.OnlyFirstValue) {
      SkipBlank();
      if (at_ != end_) Fail(JsonProblem::Syntax, "content after the JSON value");
    }
    // An earlier syntax or depth problem wins over a repeated key, and a scan the reader ended
    // reports no repeated key, since the rest was not read.
    if (scan_.Problem == JsonProblem::None && !scan_.Stopped && duplicateAt_) {
      scan_.Problem = JsonProblem::DuplicateKey;
      scan_.Message = "a key appears twice in one object, at byte " + std::to_string(*duplicateAt_);
    }
    return std::move(scan_);
  }

 private:
  // Returns false so that callers can pass it straight up. The message gives the cursor's place,
  // so the cursor must still be at the offending byte when this is called.
  bool Fail(JsonProblem problem, const char* what) {
    scan_.Problem = problem;
    scan_.Message = std::string(what) + " at byte " + std::to_string(at_ - text_.data());
    return false;
  }

  // Sits on the right of || after an event call, so it runs just when the reader answered false.
  // Problem stays None, which keeps a stopped scan apart from a failed one.
  bool Stop() {
    scan_.Stopped = true;
    return false;
  }

  void SkipBlank() noexcept {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }

  bool Value(int depth) {
    SkipBlank();
    if (at_ == end_) return Fail(JsonProblem::Syntax, "the text ends where a value should be");
    switch (*at_) {
      // The root is read at depth 0 and a container counts itself, so an outermost object has
      // depth 1.
      case '{': return Object(depth + 1);
      case '[': return Array(depth + 1);
      case '"': {
        JsonText text;
        return ReadString(text) && (events_.String(text) || Stop());
      }
      case 't': return Literal("true") && (events_.Bool(true) || Stop());
      case 'f': return Literal("false") && (events_.Bool(false) || Stop());
      case 'n': return Literal("null") && (events_.Null() || Stop());
      default: return ReadNumber();
    }
  }

  // Checks only the word itself. In "truex" the word is accepted and reported, and the x then
  // fails as trailing content or a missing separator.
  bool Literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0) {
      return Fail(JsonProblem::Syntax, "no JSON value");
    }
    at_ += word.size();
    return true;
  }

  bool Open(int depth) {
    // Checked before the bracket is passed and before the start event, which bounds the recursion.
    // With a limit of 64, the 65th nested container fails; with 0, only plain values pass.
    if (depth > options_.MaxDepth) {
      return Fail(JsonProblem::TooDeep, ("nesting deeper than " + std::to_string(options_.MaxDepth) + " levels").c_str());
    }
    ++at_;
    return true;
  }

  bool Object(int depth) {
    if (!Open(depth)) return false;
    if (!events_.StartObject()) return Stop();
    // Fixed for the whole object so that opening and closing its level stay paired, even if a
    // duplicate turns up in a nested object meanwhile.
    const bool findKeys = options_.FindDuplicateKeys && !duplicateAt_;
    if (findKeys) OpenLevel(depth);
    SkipBlank();
    // An empty object is accepted only here. After a comma the loop demands a key, so {"a":1,}
    // fails.
    if (at_ < end_ && *at_ == '}') {
      ++at_;
    } else {
      for (;;) {
        SkipBlank();
        if (at_ == end_ || *at_ != '"') return Fail(JsonProblem::Syntax, "no key where one should be");
        JsonText name;
        if (!ReadString(name)) return false;
        scan_.LoneSurrogateKey |= name.LoneSurrogate;
        // Noted before the event, but the event is still sent: the reader receives both members of
        // a repeated key and learns of it from the scan's result.
        if (findKeys && !duplicateAt_) NoteKey(depth, name);
        if (!events_.Key(name)) return Stop();
        SkipBlank();
        if (at_ == end_ || *at_ != ':') return Fail(JsonProblem::Syntax, "no ':' after a key");
        ++at_;
        if (!Value(depth)) return false;
        SkipBlank();
        if (at_ < end_ && *at_ == ',') {
          ++at_;
          continue;
        }
        if (at_ < end_ && *at_ == '}') {
          ++at_;
          break;
        }
        return Fail(JsonProblem::Syntax, "no ',' or '}' after a member");
      }
    }
    if (findKeys) CloseLevel(depth);
    return events_.EndObject() || Stop();
  }

  bool Array(int depth) {
    if (!Open(depth)) return false;
    if (!events_.StartArray()) return Stop();
    SkipBlank();
    if (at_ < end_ && *at_ == ']') {
      ++at_;
    } else {
      for (;;) {
        // After a comma this meets the ']' of [1,] and fails in ReadNumber, which is how a
        // trailing comma is refused.
        if (!Value(depth)) return false;
        SkipBlank();
        if (at_ < end_ && *at_ == ',') {
          ++at_;
          continue;
        }
        if (at_ < end_ && *at_ == ']') {
          ++at_;
          break;
        }
        return Fail(JsonProblem::Syntax, "no ',' or ']' after an element");
      }
    }
    return events_.EndArray() || Stop();
  }

  // At the opening quote.
  bool ReadString(JsonText& text) {
    const char* const start = ++at_;
    for (;;) {
      at_ = SkipPlain(at_, end_);
      if (at_ == end_) return Fail(JsonProblem::Syntax, "the text ends inside a string");
      if (*at_ == '"') break;
      if (*at_ != '\\') return Fail(JsonProblem::Syntax, "a control character in a string");
      text.Escaped = true;
      if (!ReadEscape(text.LoneSurrogate)) return false;
    }
    // The view leaves out both quotes and keeps the escapes, so an empty string gives an empty
    // view.
    text.Raw = std::string_view(start, static_cast<std::size_t>(at_ - start));
    ++at_;
    // Checking the raw form is enough for the bytes, since the escapes in it are plain ASCII.
    // Without the option, bytes beyond ASCII pass unexamined here.
    if (options_.CheckStringUtf8) text.NotUtf8 = !IsValidUtf8(text.Raw);
    return true;
  }

  // At a backslash. A high surrogate counts only with a low one right after it, a low one only
  // right after a high one; anything else is a lone surrogate.
  bool ReadEscape(bool& loneSurrogate) {
    if (end_ - at_ < 2) return Fail(JsonProblem::Syntax, "the text ends inside a string");
    switch (at_[1]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': at_ += 2; return true;
      case 'u': break;
      default: return Fail(JsonProblem::Syntax, "an unknown escape in a string");
    }
    const std::int32_t unit = EscapedUnitAt(at_, end_);
    if (unit < 0) return Fail(JsonProblem::Syntax, "a \\u escape without four hex digits");
    at_ += 6;
    if (IsHighSurrogate(unit)) {
      if (IsLowSurrogate(EscapedUnitAt(at_, end_))) {
        at_ += 6;
      } else {
        loneSurrogate = true;
      }
    } else if (IsLowSurrogate(unit)) {
      loneSurrogate = true;
    }
    return true;
  }

  bool Digits() noexcept {
    const char* const start = at_;
    while (at_ < end_ && IsDigit(*at_)) ++at_;
    return at_ != start;
  }

  bool ReadNumber() {
    const char* const start = at_;
    if (*at_ == '-') ++at_;
    if (at_ == end_ || !IsDigit(*at_)) return Fail(JsonProblem::Syntax, "no JSON value");
    // A leading zero ends the whole part. For 01 the reader gets the number 0, and the 1 then
    // fails as content after it.
    if (*at_ == '0') {
      ++at_;
    } else {
      Digits();
    }
    bool integer = true;
    if (at_ < end_ && *at_ == '.') {
      integer = false;
      ++at_;
      if (!Digits()) return Fail(JsonProblem::Syntax, "a fraction without digits");
    }
    if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
      // An exponent makes the number count as not whole, even for 1e3, so Value gives a double.
      integer = false;
      ++at_;
      if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
      if (!Digits()) return Fail(JsonProblem::Syntax, "an exponent without digits");
    }
    const JsonNumber number{std::string_view(start, static_cast<std::size_t>(at_ - start)), integer};
    return events_.Number(number) || Stop();
  }

  // The view into the arena holds only until the arena next changes, so views are made afresh for
  // each comparison and not stored.
  std::string_view View(const KeyRef& key) const noexcept {
    return std::string_view((key.InArena ? arena_.data() : text_.data()) + key.Offset, key.Length);
  }

  void OpenLevel(int depth) {
    // Levels are reused by later objects at the same depth. Growing the vector may move them, so
    // no reference to a Level may be kept while a nested value is read.
    if (levels_.size() <= static_cast<std::size_t>(depth)) levels_.resize(static_cast<std::size_t>(depth) + 1);
    levels_[depth].ArenaMark = arena_.size();
  }

  void CloseLevel(int depth) {
    Level& level = levels_[depth];
    // Nested objects come after the mark in the arena, so cutting back here drops this object's
    // decoded keys and leaves those of the enclosing ones.
    arena_.resize(level.ArenaMark);
    level.Keys.clear();
    level.Table.clear();
  }

  void NoteKey(int depth, const JsonText& name) {
    KeyRef key;
    if (name.Escaped) {
      key.Offset = arena_.size();
      AppendDecoded(name.Raw, arena_);
      key.Length = arena_.size() - key.Offset;
      key.InArena = true;
    } else {
      key.Offset = static_cast<std::size_t>(name.Raw.data() - text_.data());
      key.Length = name.Raw.size();
    }
    // Raw starts just after the opening quote, so one less is the byte of the quote itself.
    if (Holds(levels_[depth], key)) duplicateAt_ = static_cast<std::size_t>(name.Raw.data() - text_.data()) - 1;
  }

  // Whether the level holds `key` already; adds it when not.
  bool Holds(Level& level, const KeyRef& key) {
    const std::string_view text = View(key);
    if (level.Table.empty()) {
      for (const KeyRef& seen : level.Keys) {
        if (View(seen) == text) return true;
      }
      level.Keys.push_back(key);
      if (level.Keys.size() > LinearKeys) Rehash(level, 4 * LinearKeys);
      return false;
    }
    const std::size_t mask = level.Table.size() - 1;
    std::size_t slot = std::hash<std::string_view>{}(text) & mask;
    // Linear probing ends because at least half of the slots are empty. A slot holds index + 1,
    // hence the - 1 on lookup.
    for (; level.Table[slot] != 0; slot = (slot + 1) & mask) {
      if (View(level.Keys[level.Table[slot] - 1]) == text) return true;
    }
    level.Keys.push_back(key);
    // Keeps the table at most half full: with 64 slots the 33rd key doubles it to 128. The key is
    // already in Keys, so Rehash places it too, and the slot found above no longer applies.
    if (level.Keys.size() * 2 > level.Table.size()) {
      Rehash(level, level.Table.size() * 2);
    } else {
      level.Table[slot] = static_cast<std::uint32_t>(level.Keys.size());
    }
    return false;
  }

  // Compares no keys, because those in the list are already distinct; size must be a power of two.
  void Rehash(Level& level, std::size_t size) {
    level.Table.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < level.Keys.size(); ++i) {
      std::size_t slot = std::hash<std::string_view>{}(View(level.Keys[i])) & mask;
      while (level.Table[slot] != 0) slot = (slot + 1) & mask;
      level.Table[slot] = static_cast<std::uint32_t>(i + 1);
    }
  }

  const std::string_view text_;
  const char* at_;
  const char* const end_;
  JsonEvents& events_;
  const JsonScanOptions& options_;
  JsonScan scan_;
  std::vector<Level> levels_;
  std::string arena_;  // decoded keys with escapes, of the open objects only
  // Set once, to the first repetition found; from then on no more keys are noted.
  std::optional<std::size_t> duplicateAt_;
};

// Beyond the range of a double (or below it): which side, from the place of the first
// significant digit and the exponent.
bool Overflows(std::string_view text) noexcept {
  // Reads the number as 0.d… times ten to the power place + exponent. 123e400 has place 3 and sum
  // 403, so it is too large; 0.001e-400 has place -2 and sum -402, so it is too small. The sign is
  // enough because only numbers already out of range come here.
  std::size_t at = text.front() == '-' ? 1 : 0;
  std::int64_t place = 0;  // decimal place of the first significant digit, counting from the point
  bool significant = false;
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    significant |= text[at] != '0';
    if (significant) ++place;
  }
  if (at < text.size() && text[at] == '.') {
    for (++at; at < text.size() && IsDigit(text[at]); ++at) {
      if (significant) continue;
      significant = text[at] != '0';
      if (!significant) --place;
    }
  }
  std::int64_t exponent = 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    // The cap keeps a very long exponent from overflowing the 64-bit sum while leaving its sign
    // decisive.
    for (; at < text.size(); ++at) exponent = std::min<std::int64_t>(exponent * 10 + (text[at] - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  return place + exponent > 0;
}

}  // namespace

// The result points into the source text or into scratch, so it must be used before either changes
// or goes away.
std::string_view JsonText::Text(std::string& scratch) const {
  if (!Escaped) return Raw;
  scratch.clear();
  AppendDecoded(Raw, scratch);
  return scratch;
}

std::string JsonText::Decoded() const {
  std::string text;
  return std::string(Text(text));
}

double JsonNumber::DoubleOf(std::string_view text) noexcept {
  double value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  if (parsed.ec == std::errc()) return value;
  // from_chars reports both too large and too small as out of range and leaves value alone, so the
  // side is worked out from the text. The sign is kept, so -1e-999 gives negative zero.
  const double magnitude = Overflows(text) ? std::numeric_limits<double>::infinity() : 0.0;
  return text.front() == '-' ? -magnitude : magnitude;
}

JsonNumberValue JsonNumber::Value() const noexcept {
  JsonNumberValue value;
  const char* const end = Text.data() + Text.size();
  if (Integer && Text.front() == '-') {
    const auto parsed = std::from_chars(Text.data(), end, value.Signed);
    if (parsed.ec == std::errc() && parsed.ptr == end) {
      value.Kind = JsonNumberValue::Type::Signed;
      return value;
    }
  } else if (Integer) {
    // 18446744073709551615 still fits and stays unsigned; one more is out of range and falls
    // through to the double below.
    const auto parsed = std::from_chars(Text.data(), end, value.Unsigned);
    if (parsed.ec == std::errc() && parsed.ptr == end) {
      value.Kind = JsonNumberValue::Type::Unsigned;
      return value;
    }
  }
  value.Kind = JsonNumberValue::Type::Double;
  value.Signed = 0;
  value.Unsigned = 0;
  value.Double = DoubleOf(Text);
  return value;
}

JsonScan JsonScanner::Scan(std::string_view text, JsonEvents& events, const JsonScanOptions& options) {
  return Scanner(text, events, options).Run();
}

}  // namespace velkorand::launcher::core::base
