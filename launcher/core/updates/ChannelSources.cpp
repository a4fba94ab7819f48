/*
 * Hands each install run a source tied to the channel selected at that moment, and fetches that
 * channel's manifest with one recovery from a refusal. Current finds or makes the client for the
 * channel's origin; the source's Manifest function later calls ManifestAsync with that same
 * channel and client. There a refusal drops the origin's token and has the grants read again, and
 * a second try follows only if the selection is still the same.
 */
#include "launcher/core/updates/ChannelSources.h"

#include "launcher/core/base/BuildConfig.h"
#include "launcher/core/updates/ChannelNotGrantedException.h"
#include "launcher/core/updates/ChannelReselectedException.h"
#include "launcher/core/updates/ChannelUnavailableException.h"

namespace velkorand::launcher::core::updates {

ChannelSources::ChannelSources(Selection selection, std::shared_ptr<AccountDownloadCredential> credential,
                               ClientFactory factory, ChannelRefusal refusal)
    : selection_(std::move(selection)),
      credential_(std::move(credential)),
      factory_(std::move(factory)),
      refusal_(std::move(refusal)) {}

std::optional<InstallSource> ChannelSources::Current() {
  const std::optional<account::GrantedChannel> selected = selection_();
  if (!selected) return std::nullopt;
  std::shared_ptr<DownloadsClient> client;
  {
    // Looking up and making the client under one lock keeps two threads from each making one for
    // the same origin.
    std::lock_guard lock(mutex_);
    auto found = clients_.find(selected->DownloadsOrigin);
    if (found == clients_.end()) {
      auto bound = std::make_shared<AccountDownloadCredential::OriginCredential>(credential_, selected->DownloadsOrigin);
      found = clients_.emplace(selected->DownloadsOrigin, factory_(selected->DownloadsOrigin, std::move(bound))).first;
    }
    client = found->second;
  }
  InstallSource source;
  source.Downloads = client;
  source.Channel = account::Channels::Id(selected->Channel);
  // The channel is copied and the client shared, so a later change of selection doesn't alter this
  // source.
  source.Manifest = [this, selected = *selected, client](std::stop_token stop) -> std::optional<std::vector<std::uint8_t>> {
    return ManifestAsync(selected, *client, std::move(stop));
  };
  return source;
}

std::vector<std::uint8_t> ChannelSources::ManifestAsync(const account::GrantedChannel& selected,
                                                        DownloadsClient& client, std::stop_token stop) {
  const std::string id = account::Channels::Id(selected.Channel);
  if (refusal_.IsUnavailable(selected.Channel)) throw ChannelUnavailableException(id);
  try {
    return client.ManifestAsync(id, stop);
  } catch (const ChannelNotGrantedException&) {
    credential_->Discard(selected.DownloadsOrigin);
  }
  const Reselection reselection = refusal_.ReselectAsync(stop);
  if (reselection.Selected != selected) throw ChannelReselectedException(id);
  try {
    return client.ManifestAsync(id, stop);
  } catch (const ChannelNotGrantedException&) {
    credential_->Discard(selected.DownloadsOrigin);
  }
  // Marked before the throw, so that a run started afterwards is stopped by the IsUnavailable
  // check instead of asking the server again.
  reselection.MarkUnavailableAsync(selected.Channel, stop);
  throw ChannelUnavailableException(id);
}

ChannelSources::ClientFactory ChannelSources::DefaultFactory(std::shared_ptr<net::IHttpHandler> handler,
                                                             DownloadsClient::LogWriter log,
                                                             std::int64_t launcherBuild) {
  return [handler = std::move(handler), log = std::move(log), launcherBuild](
             const std::string& origin, std::shared_ptr<IDownloadCredential> credential) {
    // Copies the handler and log rather than moving them, since the factory is called once for
    // each origin.
    return std::make_shared<DownloadsClient>(origin, launcherBuild, std::move(credential), handler, log);
  };
}

}  // namespace velkorand::launcher::core::updates
