#pragma once
// The strict reader of every manifest-family document: the signed envelope, the manifest payload
// and manifest-sequence.json. It answers a JSON object with unique keys or refuses with the
// Malformed kind and a message naming the document. Pure functions, safe from any thread.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velkorand::launcher::core::updates {

class ManifestJson {
 public:
  // `what` names the document in refusal messages ("the manifest envelope", "the manifest",
  // "manifest-sequence.json"). A string holding a lone surrogate escape comes back as a binary
  // value: the getters report such a member as text that doesn't decode, as they must.
  static nlohmann::ordered_json Parse(std::string_view bytes, const std::string& what);

  // Whether any object at or below `element` holds the same (unescaped) name twice.
  static bool HasDuplicateKey(const nlohmann::ordered_json& element);

  // Whether `element` is a string whose escapes did not decode to text (see Parse).
  static bool IsUndecodableString(const nlohmann::ordered_json& element) noexcept;
};

}  // namespace velkorand::launcher::core::updates
