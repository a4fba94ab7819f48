#pragma once
// Answers each install run's question "where from?": the selected channel's downloads client
// (one per downloads origin, made on first use and kept for the life of the process), its id, and
// a manifest fetch that handles the one refusal meaning the account's grants moved under the
// launcher (403 "channel_not_granted"): drop that origin's download token, have the grants read
// again, then try once more, report that another channel is now selected, or mark the channel
// unavailable.
//
// Current may be called from any thread; the clients table is guarded by a lock, under which the
// factory runs. Manifest fetches run on the run's worker thread and wait on the refusal's
// functions, which do their work on the UI thread. The sources must outlive the InstallSources
// they hand out.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "launcher/core/account/AccountGrants.h"
#include "launcher/core/base/BuildConfig.h"
#include "launcher/core/net/HttpHandler.h"
#include "launcher/core/updates/AccountDownloadCredential.h"
#include "launcher/core/updates/ChannelRefusal.h"
#include "launcher/core/updates/DownloadsClient.h"
#include "launcher/core/updates/InstallSource.h"

namespace velkorand::launcher::core::updates {

class ChannelSources {
 public:
  // The channel selected now, or none; read on worker threads, so it must read a snapshot.
  using Selection = std::function<std::optional<account::GrantedChannel>()>;
  using ClientFactory = std::function<std::shared_ptr<DownloadsClient>(
      const std::string& downloadsOrigin, std::shared_ptr<IDownloadCredential> credential)>;

  ChannelSources(Selection selection, std::shared_ptr<AccountDownloadCredential> credential, ClientFactory factory,
                 ChannelRefusal refusal);
  ChannelSources(const ChannelSources&) = delete;
  ChannelSources& operator=(const ChannelSources&) = delete;

  // The source of the selected channel, or none when no channel is selected. Cheap.
  std::optional<InstallSource> Current();

  // The manifest of the channel that was selected when the source was made, through its client.
  std::vector<std::uint8_t> ManifestAsync(const account::GrantedChannel& selected, DownloadsClient& client,
                                          std::stop_token stop);

  // The launcher's clients: its build number (this build's unless another is configured), the
  // shared downloads handler, `log` for refusals and the default clock.
  static ClientFactory DefaultFactory(std::shared_ptr<net::IHttpHandler> handler, DownloadsClient::LogWriter log,
                                      std::int64_t launcherBuild = base::LauncherBuild);

 private:
  Selection selection_;
  std::shared_ptr<AccountDownloadCredential> credential_;
  ClientFactory factory_;
  ChannelRefusal refusal_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<DownloadsClient>, std::less<>> clients_;
};

}  // namespace velkorand::launcher::core::updates
