#include "launcher/core/instance/LaunchMessage.h"

#include <string_view>

#include <nlohmann/json.hpp>

namespace velkorand::launcher::core::instance {
namespace {

using Json = nlohmann::json;

constexpr int MaxDepth = 64;

// Follows the parse without building a tree: only the top-level "type" member matters, and a
// message of 64 KiB should not cost a document's worth of allocations to classify.
class TypeSax {
 public:
  bool null() { return Value(std::nullopt); }
  bool boolean(bool) { return Value(std::nullopt); }
  bool number_integer(Json::number_integer_t) { return Value(std::nullopt); }
  bool number_unsigned(Json::number_unsigned_t) { return Value(std::nullopt); }
  bool number_float(Json::number_float_t, const std::string&) { return Value(std::nullopt); }
  bool string(std::string& text) { return Value(std::move(text)); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    if (depth_ == 0) rootIsObject_ = true;
    return Open();
  }
  bool key(std::string& name) {
    if (depth_ == 1) atType_ = name == "type";
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    // The reader's message ends with the text it last read, which comes from the body: only
    // what precedes that part says why the parse failed.
    std::string_view message = error.what();
    message = message.substr(0, message.find("; last read: "));
    undecodable_ = message.find("invalid string: ill-formed UTF-8 byte") != std::string_view::npos ||
                   message.find("invalid string: surrogate U+") != std::string_view::npos;
    failed_ = true;
    return false;
  }

  bool RootIsObject() const noexcept { return rootIsObject_; }
  bool Failed() const noexcept { return failed_; }
  bool Undecodable() const noexcept { return undecodable_; }
  std::optional<std::string>& Type() noexcept { return type_; }

 private:
  // A member value of the root object; a later "type" replaces an earlier one, whatever it holds.
  bool Value(std::optional<std::string> text) {
    if (depth_ == 1 && atType_) {
      type_ = std::move(text);
      atType_ = false;
    }
    return true;
  }
  bool Open() {
    Value(std::nullopt);
    if (++depth_ > MaxDepth) {
      failed_ = true;
      return false;
    }
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool rootIsObject_ = false;
  bool atType_ = false;
  bool failed_ = false;
  bool undecodable_ = false;
  std::optional<std::string> type_;
};

bool StartsWithByteOrderMark(std::span<const std::uint8_t> body) {
  return body.size() >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF;
}

}  // namespace

std::optional<std::string> LaunchMessage::TypeOf(std::span<const std::uint8_t> body) {
  // The JSON reader would skip a byte-order mark; a message has none, so it is no JSON here.
  if (StartsWithByteOrderMark(body)) return std::nullopt;
  TypeSax sax;
  // Not strict: the parse ends with the first value, and what follows it is never read.
  const bool parsed = Json::sax_parse(body.begin(), body.end(), &sax, nlohmann::json::input_format_t::json, false);
  if (sax.Undecodable()) throw UndecodableMessage("the message holds text that is not UTF-8");
  if (!parsed || sax.Failed() || !sax.RootIsObject()) return std::nullopt;
  return std::move(sax.Type());
}

}  // namespace velkorand::launcher::core::instance
