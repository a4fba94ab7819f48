#include "launcher/core/base/StrictJson.h"

#include <memory>
#include <unordered_set>
#include <vector>

#include "launcher/core/base/Utf8.h"

namespace velkorand::launcher::core::base {
namespace {

using Json = nlohmann::ordered_json;

// Builds the tree like nlohmann's own DOM parser, with the extra refusals.
class StrictSax {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  StrictSax(Json& root, const JsonReadOptions& options, JsonReading& reading)
      : root_(root), options_(options), reading_(reading) {}

  bool null() { return Put(Json(nullptr)); }
  bool boolean(bool value) { return Put(Json(value)); }
  bool number_integer(number_integer_t value) { return Put(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return Put(Json(value)); }
  bool number_float(number_float_t value, const string_t& text) {
    if (options_.KeepNumberTexts) {
      Json number(value);
      if (number.dump() != text) reading_.Numbers[Pointer()] = text;
    }
    return Put(Json(value));
  }
  bool string(string_t& value) { return Put(Json(std::move(value))); }
  bool binary(binary_t&) { return Fail(JsonProblem::Syntax, "binary values are not JSON"); }

  bool start_object(std::size_t) {
    if (!Open(Json::object())) return false;
    levels_.back().IsObject = true;
    return true;
  }
  bool key(string_t& name) {
    Level& level = levels_.back();
    if (!level.Keys.insert(name).second && options_.RefuseDuplicateKeys) {
      return Fail(JsonProblem::DuplicateKey, "the key \"" + name + "\" appears twice");
    }
    level.Key = std::move(name);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Json::array()); }
  bool end_array() { return Close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    const std::string message = error.what();
    if (message.find("surrogate") != std::string::npos) {
      return Fail(JsonProblem::LoneSurrogate, message);
    }
    return Fail(JsonProblem::Syntax, message);
  }

 private:
  struct Level {
    Json* Node = nullptr;
    bool IsObject = false;
    std::string Key;
    std::size_t Index = 0;
    std::unordered_set<std::string> Keys;
  };

  bool Fail(JsonProblem problem, std::string message) {
    if (reading_.Problem == JsonProblem::None) {
      reading_.Problem = problem;
      reading_.Message = std::move(message);
    }
    return false;
  }

  // Places a finished value in its parent and answers where it now lives.
  Json* Place(Json&& value) {
    if (levels_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Level& parent = levels_.back();
    if (parent.IsObject && !options_.RefuseDuplicateKeys) {
      Json& slot = (*parent.Node)[parent.Key];
      slot = std::move(value);
      return &slot;
    }
    if (parent.IsObject) {
      // The key was checked for duplicates already; append without ordered_map's linear search.
      auto& members = static_cast<Json::object_t::Container&>(parent.Node->get_ref<Json::object_t&>());
      members.emplace_back(parent.Key, std::move(value));
      return &members.back().second;
    }
    parent.Node->push_back(std::move(value));
    ++parent.Index;
    return &parent.Node->back();
  }

  bool Put(Json&& value) {
    Place(std::move(value));
    return true;
  }

  bool Open(Json&& container) {
    if (static_cast<int>(levels_.size()) >= options_.MaxDepth) {
      return Fail(JsonProblem::TooDeep,
                  "nesting deeper than " + std::to_string(options_.MaxDepth) + " levels");
    }
    Json* node = Place(std::move(container));
    levels_.emplace_back();
    levels_.back().Node = node;
    return true;
  }

  bool Close() {
    levels_.pop_back();
    return true;
  }

  std::string Pointer() const {
    nlohmann::json_pointer<std::string> pointer;
    for (const Level& level : levels_) {
      if (level.IsObject) {
        pointer /= level.Key;
      } else {
        pointer /= level.Index;
      }
    }
    return pointer.to_string();
  }

  Json& root_;
  const JsonReadOptions& options_;
  JsonReading& reading_;
  std::vector<Level> levels_;
};

}  // namespace

JsonReading StrictJson::Parse(std::string_view text, const JsonReadOptions& options) {
  JsonReading reading;
  if (!IsValidUtf8(text)) {
    reading.Problem = JsonProblem::NotUtf8;
    reading.Message = "the text is not UTF-8";
    return reading;
  }
  // No JSON text holds a raw NUL (outside strings only blanks may stand; inside, control
  // characters must be escaped), and the parser would take one for the end of its input,
  // letting anything after it through unread.
  if (text.find('\0') != std::string_view::npos) {
    reading.Problem = JsonProblem::Syntax;
    reading.Message = "a NUL byte in the JSON text";
    return reading;
  }
  const bool hasBom = text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
                      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
  if (hasBom) {
    if (!options.AllowByteOrderMark) {
      reading.Problem = JsonProblem::Syntax;
      reading.Message = "a byte-order mark precedes the JSON text";
      return reading;
    }
    text.remove_prefix(3);
  }
  Json root;
  StrictSax sax(root, options, reading);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true);
  if (!ok || !reading.Ok()) {
    if (reading.Ok()) {
      reading.Problem = JsonProblem::Syntax;
      reading.Message = "not JSON";
    }
    reading.Value = Json();
    reading.Numbers.clear();
    return reading;
  }
  reading.Value = std::move(root);
  return reading;
}

}  // namespace velkorand::launcher::core::base
