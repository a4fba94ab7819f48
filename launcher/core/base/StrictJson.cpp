/*
 * Turns a JSON text into an ordered tree, or into a problem with no tree. Parse hands a
 * TreeBuilder to Scan, which checks the bytes and then lets JsonScanner drive the builder's
 * events; the builder puts each value straight into its final place, with a stack of the
 * containers still open. It answers true to every event, and a lone surrogate it noted counts only
 * once the scan itself has passed.
 */
#include "launcher/core/base/StrictJson.h"

#include <optional>
#include <vector>

#include "launcher/core/base/Utf8.h"

namespace velkorand::launcher::core::base {
namespace {

using Json = nlohmann::ordered_json;

// Integers stay integers in the tree, so they keep their exact value; only what the scanner typed
// as a double goes through floating point.
Json NumberOf(const JsonNumber& number) {
  const JsonNumberValue value = number.Value();
  switch (value.Kind) {
    case JsonNumberValue::Type::Signed: return Json(value.Signed);
    case JsonNumberValue::Type::Unsigned: return Json(value.Unsigned);
    case JsonNumberValue::Type::Double: break;
  }
  return Json(value.Double);
}

// Builds the tree from the scanner's events.
class TreeBuilder : public JsonEvents {
 public:
  TreeBuilder(Json& root, const JsonReadOptions& options, JsonReading& reading)
      : root_(root), options_(options), reading_(reading) {}

  bool Null() override { return Put(Json(nullptr)); }
  bool Bool(bool value) override { return Put(Json(value)); }
  bool Number(const JsonNumber& number) override {
    Json value = NumberOf(number);
    // Must run before Put, while Pointer() still names the place the number is about to take. A
    // text of 1.50 dumps as 1.5, so it is kept; 1.5 dumps as itself and is not.
    if (options_.KeepNumberTexts && value.is_number_float() && value.dump() != number.Text) {
      reading_.Numbers[Pointer()] = std::string(number.Text);
    }
    return Put(std::move(value));
  }
  bool String(const JsonText& text) override {
    if (text.LoneSurrogate) {
      if (!options_.LoneSurrogatesAsBinary) NoteLoneSurrogate(text);
      // The empty binary value holds the place, so the scan goes on and a later syntax error or
      // repeated key still outranks the surrogate.
      return Put(Json::binary({}));
    }
    return Put(Json(text.Decoded()));
  }
  bool Key(const JsonText& name) override {
    // Noted whatever the options say, since a binary value can't stand in for a key.
    if (name.LoneSurrogate) NoteLoneSurrogate(name);
    levels_.back().Key = name.Decoded();
    return true;
  }
  bool StartObject() override {
    Open(Json::object());
    levels_.back().IsObject = true;
    return true;
  }
  bool EndObject() override { return Close(); }
  bool StartArray() override { return Open(Json::array()); }
  bool EndArray() override { return Close(); }

  const std::optional<std::string>& LoneSurrogate() const noexcept { return loneSurrogate_; }

 private:
  // Node points into the growing tree. It stays valid because a parent gains no member or element
  // while a container inside it is open, so its storage can't move.
  struct Level {
    Json* Node = nullptr;
    bool IsObject = false;
    std::string Key;
    std::size_t Index = 0;
  };

  void NoteLoneSurrogate(const JsonText& text) {
    if (!loneSurrogate_) {
      loneSurrogate_ = "a string of " + std::to_string(text.Raw.size()) +
                       " bytes holds a \\u escape of an unpaired surrogate";
    }
  }

  // Places a finished value in its parent and answers where it now lives.
  Json* Place(Json&& value) {
    if (levels_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Level& parent = levels_.back();
    if (parent.IsObject && !options_.RefuseDuplicateKeys) {
      // With repeats allowed the last value wins but keeps the first one's position:
      // {"a":1,"b":2,"a":3} ends as a=3, b=2.
      Json& slot = (*parent.Node)[parent.Key];
      slot = std::move(value);
      return &slot;
    }
    if (parent.IsObject) {
      // The scanner finds repeated keys; append without ordered_map's linear search.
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
    Json* node = Place(std::move(container));
    levels_.emplace_back();
    levels_.back().Node = node;
    return true;
  }

  bool Close() {
    levels_.pop_back();
    return true;
  }

  // Where the next value goes. An array that holds an open container already counts it (it was
  // placed when it opened), so that container sits one index back.
  std::string Pointer() const {
    nlohmann::json_pointer<std::string> pointer;
    for (std::size_t i = 0; i < levels_.size(); ++i) {
      const Level& level = levels_[i];
      if (level.IsObject) {
        pointer /= level.Key;
      } else {
        // For [7, [2.50]] the outer Index is already 2 when 2.50 arrives, so 2 - 1 gives 1, the
        // inner Index gives 0, and the pointer is /1/0.
        pointer /= i + 1 < levels_.size() ? level.Index - 1 : level.Index;
      }
    }
    return pointer.to_string();
  }

  Json& root_;
  const JsonReadOptions& options_;
  JsonReading& reading_;
  std::vector<Level> levels_;
  std::optional<std::string> loneSurrogate_;
};

// Starts from a fresh reading, so number texts gathered before the problem are dropped with the
// tree.
JsonReading Refused(JsonProblem problem, std::string message) {
  JsonReading reading;
  reading.Problem = problem;
  reading.Message = std::move(message);
  return reading;
}

}  // namespace

JsonScan StrictJson::Scan(std::string_view text, JsonEvents& events, const JsonReadOptions& options) {
  if (!IsValidUtf8(text)) {
    JsonScan scan;
    scan.Problem = JsonProblem::NotUtf8;
    scan.Message = "the text is not UTF-8";
    return scan;
  }
  if (options.AllowByteOrderMark && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  JsonScanOptions scanOptions;
  scanOptions.MaxDepth = options.MaxDepth;
  scanOptions.FindDuplicateKeys = options.RefuseDuplicateKeys;
  return JsonScanner::Scan(text, events, scanOptions);
}

JsonReading StrictJson::Parse(std::string_view text, const JsonReadOptions& options) {
  JsonReading reading;
  Json root;
  TreeBuilder builder(root, options, reading);
  JsonScan scan = Scan(text, builder, options);
  if (!scan.Ok()) return Refused(scan.Problem, std::move(scan.Message));
  if (builder.LoneSurrogate()) return Refused(JsonProblem::LoneSurrogate, *builder.LoneSurrogate());
  reading.Value = std::move(root);
  return reading;
}

}  // namespace velkorand::launcher::core::base
