#include "launcher/core/instance/LaunchMessage.h"

#include <string_view>

#include "launcher/core/base/JsonScanner.h"

namespace velkorand::launcher::core::instance {
namespace {

constexpr int MaxDepth = 64;

// Follows the scan without building a tree: only the top-level "type" member matters, and a
// message of 64 KiB should not cost a document's worth of allocations to classify. Only a "type"
// that can't be decoded is a fault: a peer's message is read for its kind whatever text its other
// members hold, and the protocol above decides what those are worth.
class TypeReader : public base::JsonEvents {
 public:
  bool Null() override { return Value(std::nullopt); }
  bool Bool(bool) override { return Value(std::nullopt); }
  bool Number(const base::JsonNumber&) override { return Value(std::nullopt); }
  bool String(const base::JsonText& text) override {
    if (depth_ != 1 || !atType_) return true;
    if (!text.Decodable()) {
      Value(std::nullopt);
      undecodable_ = true;
      return true;
    }
    return Value(text.Decoded());
  }
  bool Key(const base::JsonText& name) override {
    // Text that can't be decoded is never the name "type".
    if (depth_ == 1) atType_ = name.Decodable() && name.Text(scratch_) == "type";
    return true;
  }
  bool StartObject() override {
    if (depth_ == 0) rootIsObject_ = true;
    return Open();
  }
  bool EndObject() override { return Close(); }
  bool StartArray() override { return Open(); }
  bool EndArray() override { return Close(); }

  bool RootIsObject() const noexcept { return rootIsObject_; }
  bool Failed() const noexcept { return undecodable_; }
  std::optional<std::string>& Type() noexcept { return type_; }

 private:
  // A member value of the root object; a later "type" replaces an earlier one, whatever it holds.
  bool Value(std::optional<std::string> text) {
    if (depth_ == 1 && atType_) {
      type_ = std::move(text);
      undecodable_ = false;
      atType_ = false;
    }
    return true;
  }
  bool Open() {
    Value(std::nullopt);
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool rootIsObject_ = false;
  bool atType_ = false;
  bool undecodable_ = false;
  std::optional<std::string> type_;
  std::string scratch_;
};

}  // namespace

std::optional<std::string> LaunchMessage::TypeOf(std::span<const std::uint8_t> body) {
  TypeReader reader;
  base::JsonScanOptions options;
  options.MaxDepth = MaxDepth;
  options.FindDuplicateKeys = false;  // the last "type" counts
  options.CheckStringUtf8 = true;     // only the first value is read, so only its strings are checked
  options.OnlyFirstValue = true;
  const base::JsonScan scan = base::JsonScanner::Scan(
      std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), reader, options);
  if (!scan.Ok() || scan.Stopped || !reader.RootIsObject()) return std::nullopt;
  if (reader.Failed()) throw UndecodableMessage("the message holds text that can't be decoded");
  return std::move(reader.Type());
}

}  // namespace velkorand::launcher::core::instance
