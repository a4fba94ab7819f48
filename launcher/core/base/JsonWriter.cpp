/*
 * Walks the tree recursively and appends to a single output string, which is moved out at the end.
 * Strings and keys share one escaping routine, which also serves Quote. The path to the current
 * value is kept in step with the recursion, so that a floating-point number can be looked up and
 * written with its original text.
 */
#include "launcher/core/base/JsonWriter.h"

#include <cstdint>
#include <vector>

#include "launcher/core/base/StrictJson.h"

namespace velkorand::launcher::core::base {
namespace {

using Json = nlohmann::ordered_json;

void AppendHex4(std::string& out, std::uint32_t unit) {
  static constexpr char digits[] = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(unit >> shift) & 0xF];
}

// Decodes one scalar of well-formed UTF-8 (the tree only holds strings the reader accepted or
// the launcher made); a broken byte is written as U+FFFD.
std::uint32_t NextScalar(std::string_view text, std::size_t& i) {
  const auto c = static_cast<unsigned char>(text[i]);
  int length = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  std::uint32_t scalar = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  // Below 0xC2 lie continuation bytes and the leads C0 and C1, which start no valid sequence; the
  // second test catches a sequence cut off by the end.
  if (c < 0xC2 || i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) {
      // Moves on by one byte only, so a good character after a broken lead survives: C3 28 gives
      // U+FFFD and then "(".
      ++i;
      return 0xFFFD;
    }
    scalar = (scalar << 6) | (next & 0x3F);
  }
  i += length;
  return scalar;
}

void AppendString(std::string& out, std::string_view text, JsonEscaping escaping) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      if (escaping == JsonEscaping::Minimal) {
        // Minimal escaping copies bytes beyond ASCII unchanged, without decoding or checking them.
        out += text[i++];
        continue;
      }
      const std::uint32_t scalar = NextScalar(text, i);
      if (scalar >= 0x10000) {
        // JSON escapes hold 16 bits, so a larger scalar becomes a surrogate pair: 0x1F600 leaves
        // 0xF600, which gives D83D and DE00.
        const std::uint32_t v = scalar - 0x10000;
        AppendHex4(out, 0xD800 + (v >> 10));
        AppendHex4(out, 0xDC00 + (v & 0x3FF));
      } else {
        AppendHex4(out, scalar);
      }
      continue;
    }
    ++i;
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '"':
        out += escaping == JsonEscaping::Minimal ? "\\\"" : "\\u0022";
        continue;
      default: break;
    }
    const bool htmlSensitive = c == '<' || c == '>' || c == '&' || c == '\'' || c == '+' || c == '`';
    if (c < 0x20 || (escaping == JsonEscaping::Ascii && (c == 0x7F || htmlSensitive))) {
      AppendHex4(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

class Writer {
 public:
  explicit Writer(const JsonWriteOptions& options) : options_(options) {}

  void Value(const Json& value, int depth) {
    switch (value.type()) {
      case Json::value_t::object: Object(value, depth); break;
      case Json::value_t::array: Array(value, depth); break;
      case Json::value_t::string: AppendString(out_, value.get_ref<const std::string&>(), options_.Escaping); break;
      case Json::value_t::number_float: Number(value); break;
      // Null, booleans and whole numbers look the same under all the options.
      default: out_ += value.dump(); break;
    }
  }

  std::string Take() { return std::move(out_); }

 private:
  void Break(int depth) {
    if (!options_.Indented) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  void Object(const Json& value, int depth) {
    // Written without a line break even when indented.
    if (value.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first) out_ += ',';
      first = false;
      Break(depth + 1);
      AppendString(out_, key, options_.Escaping);
      out_ += options_.Indented ? ": " : ":";
      // Pushed before and popped after the member, so the path names exactly the value being
      // written; an unbalanced pair would misplace later number lookups.
      path_.push_back(key);
      Value(member, depth + 1);
      path_.pop_back();
    }
    Break(depth);
    out_ += '}';
  }

  void Array(const Json& value, int depth) {
    if (value.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out_ += ',';
      Break(depth + 1);
      path_.push_back(std::to_string(i));
      Value(value[i], depth + 1);
      path_.pop_back();
    }
    Break(depth);
    out_ += ']';
  }

  void Number(const Json& value) {
    if (options_.Numbers != nullptr && !options_.Numbers->empty()) {
      // The key is a JSON pointer: the number in {"a":[1.5]} is looked up as /a/0, and a slash
      // within a key is written ~1.
      const auto found = options_.Numbers->find(path_.to_string());
      if (found != options_.Numbers->end()) {
        // Only when the value is still the one read from that text.
        const std::string& text = found->second;
        // A value changed since reading no longer matches and is written anew. Infinity equals
        // itself, so an infinite value with the text 1e999 keeps that text, whereas dump would
        // write null.
        if (!text.empty() && JsonNumber::DoubleOf(text) == value.get<double>()) {
          out_ += found->second;
          return;
        }
      }
    }
    out_ += value.dump();
  }

  // Held by reference, so the options must outlive the Writer; Write keeps both within one call.
  const JsonWriteOptions& options_;
  std::string out_;
  nlohmann::json_pointer<std::string> path_;  // where the value being written sits
};

}  // namespace

std::string JsonWriter::Write(const Json& value, const JsonWriteOptions& options) {
  Writer writer(options);
  writer.Value(value, 0);
  return writer.Take();
}

std::string JsonWriter::Quote(std::string_view text, JsonEscaping escaping) {
  std::string out;
  AppendString(out, text, escaping);
  return out;
}

}  // namespace velkorand::launcher::core::base
