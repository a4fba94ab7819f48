#pragma once
// The model behind the channel and server pickers and the Play page's wait for a server: holds
// the signed-in account's grants (kept ones until a read succeeds), turns them into the two
// picker lists, keeps the user's picks and hands them to a saver, remembers the channels the
// downloads server refused, and builds the launch target of the chosen server.
//
// Lives on the UI thread: every member but IsUnavailable is called there, and reads of the
// grants run on a worker and are applied back on the UI thread through the invoker. A reading
// that a sign-in, a sign-out or a newer read overtook is dropped. Rows are owned here and
// released with deleteLater(); the two lists stay the same objects for the model's whole life.
// What workers need of the picks (the downloads channel, the chosen server) they read from the
// snapshots this model publishes on every change, never from the model itself.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "launcher/app/ObjectListModel.h"
#include "launcher/app/main/ChannelItem.h"
#include "launcher/app/main/ServerItem.h"
#include "launcher/core/account/AccountGrants.h"
#include "launcher/core/account/GrantsReader.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/base/Snapshot.h"
#include "launcher/core/base/UiInvoker.h"
#include "launcher/core/launch/LaunchTarget.h"

namespace velkorand::launcher {

class ServersViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The picker is made by the window's composition")
  Q_PROPERTY(bool IsSignedIn READ IsSignedIn NOTIFY IsSignedInChanged)
  Q_PROPERTY(bool HasGrants READ HasGrants NOTIFY HasGrantsChanged)
  Q_PROPERTY(bool IsLoading READ IsLoading NOTIFY IsLoadingChanged)
  Q_PROPERTY(velkorand::launcher::ObjectListModel* ChannelItems READ ChannelItems NOTIFY ChannelItemsChanged)
  Q_PROPERTY(velkorand::launcher::ChannelItem* SelectedChannel READ SelectedChannel WRITE WriteSelectedChannel
                 NOTIFY SelectedChannelChanged)
  Q_PROPERTY(velkorand::launcher::ObjectListModel* ServerItems READ ServerItems NOTIFY ServerItemsChanged)
  Q_PROPERTY(velkorand::launcher::ServerItem* SelectedServer READ SelectedServer WRITE WriteSelectedServer
                 NOTIFY SelectedServerChanged)
  Q_PROPERTY(bool HasServers READ HasServers NOTIFY HasServersChanged)
  Q_PROPERTY(QString Warning READ QWarning NOTIFY WarningChanged)
  Q_PROPERTY(bool HasWarning READ HasWarning NOTIFY HasWarningChanged)
  Q_PROPERTY(QString Problem READ QProblem NOTIFY ProblemChanged)
  Q_PROPERTY(bool HasProblem READ HasProblem NOTIFY HasProblemChanged)
  Q_PROPERTY(QString PlatformOrigin READ QPlatformOrigin NOTIFY PlatformOriginChanged)
  Q_PROPERTY(QString PlayHold READ QPlayHold NOTIFY PlayHoldChanged)
  // The downloads origin of the selected channel, or null.
  Q_PROPERTY(QVariant Downloads READ QDownloads NOTIFY DownloadsChanged)
  Q_PROPERTY(bool ChannelUnavailable READ ChannelUnavailable NOTIFY ChannelUnavailableChanged)
  Q_PROPERTY(QString ChannelWarning READ QChannelWarning NOTIFY ChannelWarningChanged)

 public:
  using ReadFunction = std::function<core::account::GrantsReading(std::stop_token)>;
  using KeptLoader = std::function<std::optional<core::account::AccountGrants>(const std::string& username)>;
  using KeepFunction = std::function<core::base::Job(const core::account::AccountGrants&)>;
  using PicksSaver = std::function<core::base::Job(std::optional<std::string> channel, std::optional<std::string> server)>;
  using SessionEnded = std::function<void(const std::string& message)>;
  using TokenSourceMaker = std::function<core::launch::GamePipeServer::TokenSource(const std::string& serverId)>;

  // `read` blocks and runs on a worker thread; the other functions are called on the UI thread.
  // `invoker` brings readings back to the UI thread; every read holds it.
  ServersViewModel(std::shared_ptr<core::base::UiInvoker> invoker, ReadFunction read, KeptLoader keptLoader,
                   KeepFunction keep, PicksSaver picksSaver, SessionEnded sessionEnded, std::optional<std::string> pickedChannel,
                   std::optional<std::string> pickedServer, QObject* parent = nullptr);
  ~ServersViewModel() override;

  bool IsSignedIn() const { return isSignedIn_; }
  bool HasGrants() const { return grants_.has_value(); }
  bool IsLoading() const { return isSignedIn_ && !grants_ && problem_.empty(); }
  ObjectListModel* ChannelItems() const { return channelList_; }
  ChannelItem* SelectedChannel() const { return selectedChannel_.data(); }
  ObjectListModel* ServerItems() const { return serverList_; }
  ServerItem* SelectedServer() const { return selectedServer_.data(); }
  bool HasServers() const { return !serverRows_.empty(); }
  std::string Warning() const;
  bool HasWarning() const { return warningKey_.has_value(); }
  const std::string& Problem() const { return problem_; }
  bool HasProblem() const { return !problem_.empty(); }
  std::optional<std::string> PlatformOrigin() const;
  std::string PlayHold() const;
  const std::optional<core::account::GrantedChannel>& Downloads() const { return downloads_; }

  using DownloadsSnapshot = core::base::Snapshot<std::optional<core::account::GrantedChannel>>;
  using ServerSnapshot = core::base::Snapshot<std::optional<core::account::GrantedServer>>;
  // The selected downloads channel and the chosen server as the UI thread last published them;
  // any thread may read them, for as long as it holds them.
  std::shared_ptr<const DownloadsSnapshot> PublishedDownloads() const { return publishedDownloads_; }
  std::shared_ptr<const ServerSnapshot> PublishedServer() const { return publishedServer_; }
  // The launch target of the published server; safe from any thread.
  static std::optional<core::launch::LaunchTarget> TargetOf(const ServerSnapshot& server,
                                                             const TokenSourceMaker& tokens);
  bool ChannelUnavailable() const;
  std::string ChannelWarning() const;
  // Read by the install wiring; never announced.
  const std::optional<core::account::AccountGrants>& Grants() const { return grants_; }
  std::int32_t SignInGeneration() const { return signInGeneration_; }

  // The rows, in order (the lists' contents).
  const std::vector<ChannelItem*>& ChannelRows() const { return channelRows_; }
  const std::vector<ServerItem*>& ServerRows() const { return serverRows_; }
  // The user's picks as they stand (none when not picked).
  const std::optional<std::string>& PickedChannel() const { return pickedChannel_; }
  const std::optional<std::string>& PickedServer() const { return pickedServer_; }
  // The job of the last picks save that a pick started, or an invalid job before the first.
  const core::base::Job& LastSave() const { return lastSave_; }
  // The job of the last keeping of freshly read grants, or an invalid job before the first.
  const core::base::Job& LastKeep() const { return lastKeep_; }

  // The user's picks (the pickers' two-way bindings). Ignored while a rebuild announces, for
  // none and for the row already selected.
  void SetSelectedChannel(ChannelItem* row);
  void SetSelectedServer(ServerItem* row);
  // The pickers' writes by row index (-1 is none), as the views make them.
  Q_INVOKABLE void pickChannel(int index);
  Q_INVOKABLE void pickServer(int index);

  // Signs in: kept grants for `username` fill the pickers at once, then a read starts.
  core::base::Job SignedInAsync(const std::string& username);
  void SignedOut();
  // One read of the grants; applied only if it is still the latest of the current sign-in.
  core::base::Job ReadAsync(std::stop_token stop = {});

  // Whether the downloads server refused `channel`; safe from any thread.
  bool IsUnavailable(core::account::Channel channel) const;
  // Records a refusal made while `grants` were in use, in sign-in `generation`.
  void MarkUnavailable(core::account::Channel channel, std::optional<core::account::AccountGrants> grants,
                       std::int32_t generation);

  // The launch target of the selected server, or none when no server is selected.
  std::optional<core::launch::LaunchTarget> Target(const TokenSourceMaker& tokens) const;

  // Mirrors every announcement, in order.
  core::base::Signal<std::string> PropertyChanged;

 signals:
  void IsSignedInChanged();
  void HasGrantsChanged();
  void IsLoadingChanged();
  void ChannelItemsChanged();
  void SelectedChannelChanged();
  void ServerItemsChanged();
  void SelectedServerChanged();
  void HasServersChanged();
  void WarningChanged();
  void HasWarningChanged();
  void ProblemChanged();
  void HasProblemChanged();
  void PlatformOriginChanged();
  void PlayHoldChanged();
  void DownloadsChanged();
  void ChannelUnavailableChanged();
  void ChannelWarningChanged();

 private:
  using Marks = std::map<core::account::Channel, std::optional<core::account::AccountGrants>>;

  void Rebuild();
  void RebuildLists();
  void ApplyReading(std::int32_t generation, std::int32_t counter, const core::account::GrantsReading& reading);
  void Announce(const char* name);
  std::shared_ptr<const Marks> CurrentMarks() const;
  void ReplaceMarks(std::shared_ptr<const Marks> marks);
  // What QML writes: a failure is reported, never thrown into the engine.
  void WriteSelectedChannel(ChannelItem* row);
  void WriteSelectedServer(ServerItem* row);

  QString QWarning() const { return QString::fromStdString(Warning()); }
  QString QProblem() const { return QString::fromStdString(problem_); }
  QString QPlatformOrigin() const;
  QString QPlayHold() const { return QString::fromStdString(PlayHold()); }
  QVariant QDownloads() const;
  QString QChannelWarning() const { return QString::fromStdString(ChannelWarning()); }

  std::shared_ptr<core::base::UiInvoker> invoker_;
  ReadFunction read_;
  KeptLoader keptLoader_;
  KeepFunction keep_;
  PicksSaver picksSaver_;
  SessionEnded sessionEnded_;
  std::optional<std::string> pickedChannel_;
  std::optional<std::string> pickedServer_;
  std::optional<core::account::AccountGrants> grants_;
  std::string problem_;
  ObjectListModel* channelList_;
  std::vector<ChannelItem*> channelRows_;
  QPointer<ChannelItem> selectedChannel_;
  ObjectListModel* serverList_;
  std::vector<ServerItem*> serverRows_;
  QPointer<ServerItem> selectedServer_;
  std::optional<std::string> warningKey_;
  std::optional<core::account::GrantedChannel> downloads_;
  const std::shared_ptr<DownloadsSnapshot> publishedDownloads_ = std::make_shared<DownloadsSnapshot>();
  const std::shared_ptr<ServerSnapshot> publishedServer_ = std::make_shared<ServerSnapshot>();
  // Replaced whole at every change, so a reader on another thread sees one complete map.
  mutable std::mutex marksMutex_;
  std::shared_ptr<const Marks> marks_;
  std::int32_t signInGeneration_ = 0;
  std::int32_t readCounter_ = 0;
  bool isSignedIn_ = false;
  bool rebuilding_ = false;
  core::base::Job lastSave_;
  core::base::Job lastKeep_;
};

}  // namespace velkorand::launcher
