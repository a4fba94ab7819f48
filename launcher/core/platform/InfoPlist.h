#pragma once
// Reads the few values the launcher needs from a bundle's Info.plist in the XML form that the
// build writes (a binary property list has none of these texts and reads as holding no value).
// Pure functions over text; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace velkorand::launcher::core::platform {

class InfoPlist {
 public:
  static constexpr const char* BundleVersionKey = "CFBundleVersion";

  // The text of the first <string> that follows <key>name</key> (only blanks between them), or
  // none. Entities are not decoded: the values read here are plain digits.
  static std::optional<std::string> StringValue(std::string_view text, std::string_view key);
};

}  // namespace velkorand::launcher::core::platform
