#pragma once
// One listed piece of other parties' software with its licence: a component of the launcher's
// notices or an entry of the game's licence index. Immutable value; safe from any thread.
#include <optional>
#include <string>
#include <vector>

namespace velkorand::launcher::core::legal {

struct Notice {
  std::string Title;
  // Carried from the launcher's notices, shown nowhere; none for the game's entries.
  std::optional<std::string> Package;
  std::string Version;
  std::string Licence;
  // Rights holders, links and prose, one per line.
  std::string Detail;
  std::vector<std::string> Texts;

  bool operator==(const Notice&) const = default;
};

}  // namespace velkorand::launcher::core::legal
