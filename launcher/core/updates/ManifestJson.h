#pragma once
// The strict reader of every manifest-family document: the signed envelope, the manifest payload
// and manifest-sequence.json. It answers a JSON object with unique keys or refuses with the
// Malformed kind and a message naming the document. Pure functions, safe from any thread.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "launcher/core/base/JsonScanner.h"

namespace velkorand::launcher::core::updates {

class ManifestJson {
 public:
  // `what` names the document in refusal messages ("the manifest envelope", "the manifest",
  // "manifest-sequence.json"). A string holding a lone surrogate escape comes back as a binary
  // value: the getters report such a member as text that doesn't decode, as they must.
  static nlohmann::ordered_json Parse(std::string_view bytes, const std::string& what);

  // The same checks and refusals without a tree: `events` sees the whole document (strings that
  // are no text marked as such) and may keep what it needs, but a refusal is only known at the
  // end, so nothing `events` kept counts until this returns.
  static void Scan(std::string_view bytes, const std::string& what, base::JsonEvents& events);

  // Whether any object at or below `element` holds the same (unescaped) name twice.
  static bool HasDuplicateKey(const nlohmann::ordered_json& element);

  // Whether `element` is a string whose escapes did not decode to text (see Parse).
  static bool IsUndecodableString(const nlohmann::ordered_json& element) noexcept;
};

}  // namespace velkorand::launcher::core::updates
