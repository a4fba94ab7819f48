#include "launcher/core/account/DeviceIdentity.h"

#include <cstddef>
#include <vector>

#include "launcher/core/account/AccountText.h"

namespace velkorand::launcher::core::account {

DeviceIdentity DeviceIdentity::For(std::int32_t os, std::string_view machineName) {
  constexpr std::size_t kMaxScalars = 64;
  // Controls, format characters and separators would make the devices list show a broken or
  // misleading line (a name that spans lines, or reorders the text around it).
  std::vector<char32_t> kept;
  for (const char32_t scalar : AccountText::Scalars(machineName)) {
    if (kept.size() == kMaxScalars) break;
    if (AccountText::IsControl(scalar) || AccountText::IsFormatOrSeparator(scalar)) continue;
    kept.push_back(scalar);
  }
  std::size_t begin = 0;
  std::size_t end = kept.size();
  while (begin < end && AccountText::IsWhiteSpace(kept[begin])) ++begin;
  while (end > begin && AccountText::IsWhiteSpace(kept[end - 1])) --end;

  DeviceIdentity identity;
  for (std::size_t i = begin; i < end; ++i) AccountText::Append(identity.Name, kept[i]);
  if (identity.Name.empty()) identity.Name = "Velkorand launcher";
  identity.Platform = os == 0 ? "windows" : os == 1 ? "macos" : "linux";
  return identity;
}

}  // namespace velkorand::launcher::core::account
