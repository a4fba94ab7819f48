#include "launcher/core/platform/InfoPlist.h"

#include <re2/re2.h>

namespace velkorand::launcher::core::platform {

std::optional<std::string> InfoPlist::StringValue(std::string_view text, std::string_view key) {
  // Key names here are ours and plain; quoting keeps any other from acting as a pattern.
  const RE2 pattern("<key>" + RE2::QuoteMeta(key) + R"(</key>\s*<string>([^<]*)</string>)", RE2::Quiet);
  if (!pattern.ok()) return std::nullopt;
  std::string value;
  re2::StringPiece input(text.data(), text.size());
  if (!RE2::PartialMatch(input, pattern, &value)) return std::nullopt;
  return value;
}

}  // namespace velkorand::launcher::core::platform
