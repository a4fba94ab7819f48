#pragma once
// Where one install run gets its release from: the downloads client of the selected channel's
// origin, the channel id, and the function that fetches that channel's manifest (channel sources
// make it, so that a refused channel is handled before the installer sees the failure). A plain
// value; its functions run on the run's worker thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "launcher/core/updates/DownloadsClient.h"

namespace velkorand::launcher::core::updates {

struct InstallSource {
  using ManifestFunction = std::function<std::optional<std::vector<std::uint8_t>>(std::stop_token stop)>;

  std::shared_ptr<DownloadsClient> Downloads;
  std::string Channel;
  ManifestFunction Manifest;  // none: the client's own manifest fetch

  // The manifest function's bytes, or the client's manifest of the channel when there is no
  // function or it answers none.
  std::vector<std::uint8_t> ManifestAsync(std::stop_token stop) const {
    if (Manifest) {
      if (std::optional<std::vector<std::uint8_t>> bytes = Manifest(stop)) return std::move(*bytes);
    }
    return Downloads->ManifestAsync(Channel, std::move(stop));
  }
};

}  // namespace velkorand::launcher::core::updates
