/*
 * Turns the account's grants, the user's picks and the refusal marks into picker rows, a selection
 * and published snapshots. Sign-in, sign-out, picks, applied readings and refusals first store
 * what changed and then call Rebuild, which derives everything else again and announces it. A read
 * runs on a worker and comes back through ApplyReading, which compares the sign-in and read
 * numbers taken at its start with the current ones. A failed read skips the rebuild and announces
 * only the names that depend on the problem text.
 */
#include "launcher/app/main/ServersViewModel.h"

#include <stop_token>
#include <utility>

#include "launcher/app/PropertyAnnouncer.h"
#include "launcher/core/account/ChannelChoice.h"
#include "launcher/core/account/Channels.h"
#include "launcher/core/account/ServerChoice.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/base/UiJob.h"
#include "launcher/core/status/Labels.h"

namespace velkorand::launcher {

using core::account::AccountGrants;
using core::account::Channel;
using core::account::ChannelChoice;
using core::account::Channels;
using core::account::GrantedServer;
using core::account::GrantsReading;
using core::account::ServerChoice;

namespace {

// The names every rebuild announces, in this order.
constexpr const char* RebuildNames[] = {
    "IsSignedIn", "HasGrants",  "IsLoading",      "ChannelItems", "SelectedChannel",    "ServerItems",
    "SelectedServer", "HasServers", "Warning",    "HasWarning",   "Problem",            "HasProblem",
    "PlatformOrigin", "PlayHold",   "Downloads",  "ChannelUnavailable", "ChannelWarning",
};

// Deletion waits for the event loop, as the row may still be in use further up the current call.
// Callers give the list its new contents first, then release the old rows.
template <typename Row>
void Release(std::vector<Row*>& rows) {
  for (Row* row : rows) row->deleteLater();
  rows.clear();
}

}  // namespace

// The marks start as an empty map, not a null pointer, because readers of CurrentMarks() use the
// map without a check. Nothing is loaded here: the pickers stay empty until SignedInAsync.
ServersViewModel::ServersViewModel(std::shared_ptr<core::base::UiInvoker> invoker, ReadFunction read,
                                   KeptLoader keptLoader, KeepFunction keep, PicksSaver picksSaver, SessionEnded sessionEnded,
                                   std::optional<std::string> pickedChannel, std::optional<std::string> pickedServer,
                                   QObject* parent)
    : QObject(parent),
      invoker_(std::move(invoker)),
      read_(std::move(read)),
      keptLoader_(std::move(keptLoader)),
      keep_(std::move(keep)),
      picksSaver_(std::move(picksSaver)),
      sessionEnded_(std::move(sessionEnded)),
      pickedChannel_(std::move(pickedChannel)),
      pickedServer_(std::move(pickedServer)),
      channelList_(new ObjectListModel("Label", {}, this)),
      serverList_(new ObjectListModel("DisplayName", "MinVersion", this)),
      marks_(std::make_shared<const Marks>()) {}

ServersViewModel::~ServersViewModel() = default;

std::string ServersViewModel::Warning() const {
  return warningKey_ ? core::status::Labels::Text(*warningKey_) : std::string();
}

std::optional<std::string> ServersViewModel::PlatformOrigin() const {
  if (selectedServer_.isNull()) return std::nullopt;
  return selectedServer_->Server().PlatformOrigin;
}

// The order of the tests matters: with grants but no selected server the text is "no servers
// available", even if a later read failed. The wait text also shows while signed out, since both
// grants and problem are then empty.
std::string ServersViewModel::PlayHold() const {
  if (!selectedServer_.isNull()) return "";
  if (grants_) return "no servers available";
  if (problem_.empty()) return "after your servers load";
  return "couldn't load your servers: open Settings";
}

bool ServersViewModel::ChannelUnavailable() const {
  return !selectedChannel_.isNull() && CurrentMarks()->contains(selectedChannel_->Channel());
}

std::string ServersViewModel::ChannelWarning() const {
  return ChannelUnavailable() ? core::status::Labels::Text("launcher.channels.unavailable") : std::string();
}

QString ServersViewModel::QPlatformOrigin() const {
  const std::optional<std::string> origin = PlatformOrigin();
  return origin ? QString::fromStdString(*origin) : QString();
}

QVariant ServersViewModel::QDownloads() const {
  return downloads_ ? QVariant(QString::fromStdString(downloads_->DownloadsOrigin)) : QVariant();
}

void ServersViewModel::Announce(const char* name) { PropertyAnnouncer::Announce(*this, name, PropertyChanged); }

// The lock covers just the copy of the pointer. The caller's copy keeps that map alive and
// unchanged while ReplaceMarks puts another in its place.
std::shared_ptr<const ServersViewModel::Marks> ServersViewModel::CurrentMarks() const {
  std::lock_guard lock(marksMutex_);
  return marks_;
}

void ServersViewModel::ReplaceMarks(std::shared_ptr<const Marks> marks) {
  std::lock_guard lock(marksMutex_);
  marks_ = std::move(marks);
}

bool ServersViewModel::IsUnavailable(Channel channel) const { return CurrentMarks()->contains(channel); }

void ServersViewModel::Rebuild() {
  rebuilding_ = true;
  // The flag drops also when a step fails, so the pickers never stay deaf to the user.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{rebuilding_};
  RebuildLists();
  // Published before the names are announced, so a listener that starts work from the snapshots
  // gets the new channel and server.
  publishedDownloads_->Publish(downloads_);
  publishedServer_->Publish(selectedServer_.isNull() ? std::nullopt
                                                     : std::optional<GrantedServer>(selectedServer_->Server()));
  // Announced while the flag is still set: what the pickers write back meanwhile is ignored.
  for (const char* name : RebuildNames) Announce(name);
}

// Brings rows, selection, downloads and warning in line with grants_ and the picks, without
// announcing. Rows are reused when their sequence is unchanged; otherwise the whole set is made
// anew.
void ServersViewModel::RebuildLists() {
  if (!grants_) {
    if (!channelRows_.empty()) {
      channelList_->Replace({});
      Release(channelRows_);
    }
    selectedChannel_ = nullptr;
    downloads_.reset();
    if (!serverRows_.empty()) {
      serverList_->Replace({});
      Release(serverRows_);
    }
    selectedServer_ = nullptr;
    warningKey_.reset();
    return;
  }
  const AccountGrants& grants = *grants_;
  const std::vector<Channel> listed = ChannelChoice::Listed(grants);
  bool sameChannels = listed.size() == channelRows_.size();
  // Equal sizes are required first, which keeps channelRows_[i] in range: with 3 listed and 2 rows
  // the loop never runs. Order counts too, so A, B against B, A makes new rows.
  for (std::size_t i = 0; sameChannels && i < listed.size(); ++i) sameChannels = channelRows_[i]->Channel() == listed[i];
  if (!sameChannels) {
    std::vector<ChannelItem*> rows;
    std::vector<QObject*> shown;
    for (Channel channel : listed) {
      rows.push_back(new ChannelItem(channel, core::status::Labels::Text(Channels::LabelKey(channel)), this));
      shown.push_back(rows.back());
    }
    channelList_->Replace(std::move(shown));
    // The old rows must be released before channelRows_ takes the new ones, or the new ones would
    // be deleted.
    Release(channelRows_);
    channelRows_ = std::move(rows);
  }
  const std::shared_ptr<const Marks> marks = CurrentMarks();
  // Done for reused rows as well: a new refusal changes the marks while the channels stay the
  // same.
  for (ChannelItem* row : channelRows_) row->SetUnavailable(marks->contains(row->Channel()));

  Channel parsed{};
  std::optional<Channel> wanted;
  // A stored pick that doesn't parse counts as no wish here, but pickedChannel_ keeps its text and
  // is passed on with the next server pick.
  if (Channels::TryParse(pickedChannel_, parsed)) wanted = parsed;
  const std::optional<Channel> selected = ChannelChoice::Select(grants, wanted);
  // Cleared before the search, so that when no row matches, the selection is none and not a row
  // that was just released.
  selectedChannel_ = nullptr;
  downloads_.reset();
  if (selected) {
    for (ChannelItem* row : channelRows_) {
      if (row->Channel() == *selected) {
        selectedChannel_ = row;
        break;
      }
    }
    for (const core::account::GrantedChannel& granted : grants.Channels) {
      if (granted.Channel == *selected) {
        downloads_ = granted;
        break;
      }
    }
  }

  // The servers offered depend on the selected channel, so this has to follow the channel
  // selection.
  const core::account::ServerList list = ServerChoice::For(grants, selected);
  bool sameServers = list.Servers.size() == serverRows_.size();
  for (std::size_t i = 0; sameServers && i < list.Servers.size(); ++i) {
    sameServers = serverRows_[i]->Server() == list.Servers[i];
  }
  // New rows start without a minimum version, while reused rows keep the one they have.
  if (!sameServers) {
    std::vector<ServerItem*> rows;
    std::vector<QObject*> shown;
    for (const GrantedServer& server : list.Servers) {
      rows.push_back(new ServerItem(server, this));
      shown.push_back(rows.back());
    }
    serverList_->Replace(std::move(shown));
    Release(serverRows_);
    serverRows_ = std::move(rows);
  }
  std::optional<std::string_view> wantedServer;
  // This is a view into pickedServer_, so the pick must not change until Selected has returned.
  if (pickedServer_) wantedServer = *pickedServer_;
  const std::optional<GrantedServer> chosen = ServerChoice::Selected(list, wantedServer);
  selectedServer_ = nullptr;
  if (chosen) {
    for (ServerItem* row : serverRows_) {
      if (row->Server() == *chosen) {
        selectedServer_ = row;
        break;
      }
    }
  }
  warningKey_ = list.WarningKey;
}

// Both picks go to the saver each time. The server pick survives a change of channel and is
// offered to ServerChoice again in the rebuild.
void ServersViewModel::SetSelectedChannel(ChannelItem* row) {
  if (rebuilding_ || row == nullptr || row == selectedChannel_.data()) return;
  pickedChannel_ = Channels::Id(row->Channel());
  lastSave_ = picksSaver_(pickedChannel_, pickedServer_);
  Rebuild();
}

void ServersViewModel::SetSelectedServer(ServerItem* row) {
  if (rebuilding_ || row == nullptr || row == selectedServer_.data()) return;
  pickedServer_ = row->Server().Id;
  lastSave_ = picksSaver_(pickedChannel_, pickedServer_);
  Rebuild();
}

void ServersViewModel::WriteSelectedChannel(ChannelItem* row) {
  core::base::RunReportingFaults("picking a channel", [&] { SetSelectedChannel(row); });
}

void ServersViewModel::WriteSelectedServer(ServerItem* row) {
  core::base::RunReportingFaults("picking a server", [&] { SetSelectedServer(row); });
}

void ServersViewModel::pickChannel(int index) {
  // The cast gives null for a null or foreign object, and SetSelectedChannel ignores null.
  WriteSelectedChannel(qobject_cast<ChannelItem*>(channelList_->at(index)));
}

void ServersViewModel::pickServer(int index) { WriteSelectedServer(qobject_cast<ServerItem*>(serverList_->at(index))); }

// The sign-in number goes up before ReadAsync takes it, so this read counts and those of an
// earlier sign-in don't. Without kept grants, the rebuild shows the loading state until the
// reading is applied.
core::base::Job ServersViewModel::SignedInAsync(const std::string& username) {
  isSignedIn_ = true;
  ++signInGeneration_;
  problem_.clear();
  grants_ = keptLoader_(username);
  Rebuild();
  return ReadAsync();
}

// The marks go with the account, but the picks stay for the next sign-in. The rebuild also
// publishes an empty channel and server to the workers.
void ServersViewModel::SignedOut() {
  isSignedIn_ = false;
  ++signInGeneration_;
  problem_.clear();
  ReplaceMarks(std::make_shared<const Marks>());
  grants_.reset();
  Rebuild();
}

core::base::Job ServersViewModel::ReadAsync(std::stop_token stop) {
  const std::int32_t generation = signInGeneration_;
  // If read 2 starts while read 1 is running, the counter is 2 and read 1's result is dropped,
  // even when it arrives last.
  const std::int32_t counter = ++readCounter_;
  // The worker merely carries this pointer. It is tested in the returned step, back on the UI
  // thread, where the model may already be gone.
  QPointer<ServersViewModel> self(this);
  return core::base::UiJob::Start(
      invoker_, "reading the account's grants",
      [read = read_, stop, self, generation, counter](const std::stop_token& closing) -> core::base::UiJob::Apply {
        // The caller's stop, or the launcher's close: a read the close didn't end would hold the
        // exit for as long as the service takes to answer.
        std::stop_source either;
        const auto forward = [&either] { either.request_stop(); };
        // A stop requested before this point isn't missed: a stop_callback runs at once if its
        // token is already stopped. Both callbacks are declared after the source they use, so they
        // are destroyed before it.
        const std::stop_callback byCaller(stop, forward);
        const std::stop_callback byClose(closing, forward);
        GrantsReading reading = read(either.get_token());
        return [self, generation, counter, reading = std::move(reading)] {
          if (!self.isNull()) self->ApplyReading(generation, counter, reading);
        };
      },
      {});
}

void ServersViewModel::ApplyReading(std::int32_t generation, std::int32_t counter, const GrantsReading& reading) {
  // A sign-in, a sign-out or a newer read came since: only the latest read of this sign-in counts.
  if (generation != signInGeneration_ || counter != readCounter_) return;
  if (reading.Grants) {
    problem_.clear();
    const std::shared_ptr<const Marks> marks = CurrentMarks();
    for (const auto& [channel, markedWith] : *marks) {
      // One mark made with other grants, or with none, clears all the marks. A repeated read that
      // brings the same grants leaves them in place.
      if (!markedWith || !markedWith->SameAs(*reading.Grants)) {
        ReplaceMarks(std::make_shared<const Marks>());
        break;
      }
    }
    grants_ = reading.Grants;
    Rebuild();
    lastKeep_ = keep_(*grants_);
    return;
  }
  if (reading.SignedOut) {
    // Nothing is cleared here; grants and rows stay until SignedOut is called.
    sessionEnded_(reading.Problem);
    return;
  }
  // The grants and rows are untouched, so kept grants go on filling the pickers after a failed
  // read.
  problem_ = reading.Problem;
  Announce("Problem");
  Announce("HasProblem");
  Announce("IsLoading");
  Announce("PlayHold");
}

void ServersViewModel::MarkUnavailable(Channel channel, std::optional<AccountGrants> grants,
                                       std::int32_t generation) {
  if (generation != signInGeneration_) return;
  // The change is made on a copy, because other threads may be reading the current map.
  auto marked = std::make_shared<Marks>(*CurrentMarks());
  (*marked)[channel] = grants;
  ReplaceMarks(marked);
  Rebuild();
  if (!grants_) return;
  // The mark stays if the grants are still those of the refused request, or if there are none now.
  // If G1 was refused and G2 is current, it is taken back below.
  if (grants && grants->SameAs(*grants_)) return;
  // The account's grants changed since the refused request: the refusal says nothing about them.
  auto taken = std::make_shared<Marks>(*CurrentMarks());
  taken->erase(channel);
  ReplaceMarks(taken);
  Rebuild();
}

std::optional<core::launch::LaunchTarget> ServersViewModel::TargetOf(const ServerSnapshot& server,
                                                                    const TokenSourceMaker& tokens) {
  // The taken snapshot is held to the end, so origin and id belong to one server even if another
  // is published meanwhile. A null snapshot and one without a server both give none.
  const std::shared_ptr<const std::optional<GrantedServer>> taken = server.Take();
  if (!taken || !*taken) return std::nullopt;
  return core::launch::LaunchTarget{(*taken)->PlatformOrigin, tokens((*taken)->Id)};
}

// Reads the selected row itself, so unlike TargetOf it belongs on the UI thread.
std::optional<core::launch::LaunchTarget> ServersViewModel::Target(const TokenSourceMaker& tokens) const {
  if (selectedServer_.isNull()) return std::nullopt;
  const GrantedServer& server = selectedServer_->Server();
  return core::launch::LaunchTarget{server.PlatformOrigin, tokens(server.Id)};
}

}  // namespace velkorand::launcher
