/*
 * Declares the object that the window's QML binds to and that C++ code follows through
 * PropertyChanged. Most text values come as a pair: a public std::string getter for C++ and a
 * private Q-prefixed twin that converts it for the binding. The setters fill in side models that
 * may be missing, so getters that depend on them have an answer for null. Private state is kept
 * small: the page, a few fixed texts, the panels, and flags that tell a real change from a
 * repeated notice.
 */
#pragma once
// The main window's data context: the current page and the rail's commands, the side models of
// every page, the Play page's server card and Play button, the checkout banner and the Setup
// page's folder rows. It follows the status of the servers: one read at construction and one
// every 30 s; while the account is signed in and the picker has servers it follows the chosen
// server's own platform service, otherwise the default status source.
//
// UI thread only. Readings of followed servers may complete on workers; they reach the panels
// only through the invoker (ShowOnUi), never directly. Every value is derived when read; changes
// are announced by name, each on the property's NOTIFY signal and on PropertyChanged.
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/app/account/AccountViewModel.h"
#include "launcher/app/account/DevicesViewModel.h"
#include "launcher/app/hud/Command.h"
#include "launcher/app/logs/LogsViewModel.h"
#include "launcher/app/main/GrantCodeViewModel.h"
#include "launcher/app/main/InstallViewModel.h"
#include "launcher/app/main/LaunchOptionsViewModel.h"
#include "launcher/app/main/Page.h"
#include "launcher/app/main/ServersViewModel.h"
#include "launcher/app/packaging/PreviousLauncherViewModel.h"
#include "launcher/app/packaging/UninstallViewModel.h"
#include "launcher/core/base/BuildConfig.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/base/UiInvoker.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/files/LauncherSettings.h"
#include "launcher/core/launch/CheckoutMode.h"
#include "launcher/core/status/IServerStatus.h"
#include "launcher/core/status/ServerPanel.h"
#include "launcher/core/status/ServerStatuses.h"

namespace velkorand::launcher {

// A new property needs three things to stay current: its Q_PROPERTY line, its NOTIFY signal, and
// its name in the Announce list of whatever changes it. Properties marked CONSTANT are read by
// bindings once, so their values must be settled before the window loads.
class MainViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the window's composition")

  Q_PROPERTY(bool IsPlay READ IsPlay NOTIFY IsPlayChanged)
  Q_PROPERTY(bool IsLogs READ IsLogs NOTIFY IsLogsChanged)
  Q_PROPERTY(bool IsDevices READ IsDevices NOTIFY IsDevicesChanged)
  Q_PROPERTY(bool IsLegal READ IsLegal NOTIFY IsLegalChanged)
  Q_PROPERTY(bool IsSetup READ IsSetup NOTIFY IsSetupChanged)
  Q_PROPERTY(velkorand::launcher::Command* ShowPlay READ ShowPlay CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* ShowLogs READ ShowLogs CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* ShowDevices READ ShowDevices CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* ShowLegal READ ShowLegal CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* ShowSetup READ ShowSetup CONSTANT)
  Q_PROPERTY(bool RailReachable READ RailReachable NOTIFY RailReachableChanged)
  Q_PROPERTY(velkorand::launcher::AccountViewModel* Account READ Account NOTIFY AccountChanged)
  Q_PROPERTY(bool ShowsAccountCard READ ShowsAccountCard NOTIFY ShowsAccountCardChanged)
  Q_PROPERTY(bool ShowsGameColumn READ ShowsGameColumn NOTIFY ShowsGameColumnChanged)
  Q_PROPERTY(velkorand::launcher::InstallViewModel* Install READ Install NOTIFY InstallChanged)
  Q_PROPERTY(bool HasInstall READ HasInstall NOTIFY HasInstallChanged)
  Q_PROPERTY(bool ShowsInstallRows READ ShowsInstallRows NOTIFY ShowsInstallRowsChanged)
  Q_PROPERTY(bool ShowsInstallLocation READ ShowsInstallLocation NOTIFY ShowsInstallLocationChanged)
  Q_PROPERTY(bool HasCheckoutBanner READ HasCheckoutBanner NOTIFY HasCheckoutBannerChanged)
  Q_PROPERTY(QString CheckoutBanner READ QCheckoutBanner NOTIFY CheckoutBannerChanged)
  Q_PROPERTY(QString InstallPath READ QInstallPath CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* OpenInstall READ OpenInstall CONSTANT)
  Q_PROPERTY(bool CanOpenInstall READ CanOpenInstall NOTIFY CanOpenInstallChanged)
  Q_PROPERTY(QString InstallReason READ QInstallReason NOTIFY InstallReasonChanged)
  Q_PROPERTY(QString LogsPath READ QLogsPath CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* OpenLogs READ OpenLogs CONSTANT)
  Q_PROPERTY(bool CanOpenLogs READ CanOpenLogs NOTIFY CanOpenLogsChanged)
  Q_PROPERTY(QString LogsReason READ QLogsReason NOTIFY LogsReasonChanged)
  Q_PROPERTY(QString OpenError READ QOpenError WRITE SetOpenErrorText NOTIFY OpenErrorChanged)
  Q_PROPERTY(bool HasOpenError READ HasOpenError NOTIFY HasOpenErrorChanged)
  Q_PROPERTY(QString Badge READ QBadge NOTIFY BadgeChanged)
  Q_PROPERTY(QString FootVersion READ QFootVersion CONSTANT)
  Q_PROPERTY(QString LauncherVersion READ QLauncherVersion CONSTANT)
  Q_PROPERTY(QString SettingsProblem READ QSettingsProblem CONSTANT)
  Q_PROPERTY(bool HasSettingsProblem READ HasSettingsProblem CONSTANT)
  Q_PROPERTY(QString PlayServer READ QPlayServer NOTIFY PlayServerChanged)
  Q_PROPERTY(bool HasPlayServer READ HasPlayServer NOTIFY HasPlayServerChanged)
  Q_PROPERTY(QString ServerTitleName READ QServerTitleName NOTIFY ServerTitleNameChanged)
  Q_PROPERTY(bool NoServer READ NoServer NOTIFY NoServerChanged)
  Q_PROPERTY(bool ServerLoading READ ServerLoading NOTIFY ServerLoadingChanged)
  Q_PROPERTY(bool Reachable READ Reachable NOTIFY ReachableChanged)
  Q_PROPERTY(bool IsDown READ IsDown NOTIFY IsDownChanged)
  Q_PROPERTY(bool Unreachable READ Unreachable NOTIFY UnreachableChanged)
  Q_PROPERTY(bool Danger READ Danger NOTIFY DangerChanged)
  Q_PROPERTY(QString ServerWord READ QServerWord NOTIFY ServerWordChanged)
  Q_PROPERTY(QString Players READ QPlayers NOTIFY PlayersChanged)
  Q_PROPERTY(QVariantList History READ QHistory NOTIFY HistoryChanged)
  Q_PROPERTY(QString MinClientVersion READ QMinClientVersion NOTIFY MinClientVersionChanged)
  Q_PROPERTY(bool HasMinClientVersion READ HasMinClientVersion NOTIFY HasMinClientVersionChanged)
  Q_PROPERTY(QString ServerDetail READ QServerDetail NOTIFY ServerDetailChanged)
  Q_PROPERTY(QString PlateNews READ QPlateNews NOTIFY PlateNewsChanged)
  Q_PROPERTY(bool CanPlay READ CanPlay NOTIFY CanPlayChanged)
  Q_PROPERTY(QString PlayHold READ QPlayHold NOTIFY PlayHoldChanged)
  Q_PROPERTY(bool HasPlayHold READ HasPlayHold NOTIFY HasPlayHoldChanged)
  Q_PROPERTY(bool ShowsPlayProblem READ ShowsPlayProblem NOTIFY ShowsPlayProblemChanged)
  Q_PROPERTY(QString PlayOptions READ QPlayOptions NOTIFY PlayOptionsChanged)
  Q_PROPERTY(bool HasPlayOptions READ HasPlayOptions NOTIFY HasPlayOptionsChanged)
  Q_PROPERTY(velkorand::launcher::LaunchOptionsViewModel* LaunchOptions READ LaunchOptions CONSTANT)
  Q_PROPERTY(velkorand::launcher::ServersViewModel* Servers READ Servers NOTIFY ServersChanged)
  Q_PROPERTY(velkorand::launcher::GrantCodeViewModel* GrantCode READ GrantCode NOTIFY GrantCodeChanged)
  Q_PROPERTY(velkorand::launcher::LogsViewModel* Logs READ Logs NOTIFY LogsChanged)
  Q_PROPERTY(velkorand::launcher::DevicesViewModel* Devices READ Devices NOTIFY DevicesChanged)
  Q_PROPERTY(velkorand::launcher::UninstallViewModel* Uninstall READ Uninstall NOTIFY UninstallChanged)
  Q_PROPERTY(bool HasUninstall READ HasUninstall NOTIFY HasUninstallChanged)
  Q_PROPERTY(velkorand::launcher::PreviousLauncherViewModel* PreviousLauncher READ PreviousLauncher NOTIFY
                 PreviousLauncherChanged)
  Q_PROPERTY(bool HasPreviousLauncher READ HasPreviousLauncher NOTIFY HasPreviousLauncherChanged)

 public:
  // Starts a folder's opener; empty when it started, else the sentence to show.
  using FolderStarter = std::function<std::string(const std::string& folder)>;
  using Log = std::function<void(std::string_view line)>;


  // The foot's and Settings' texts for a launcher build ("Launcher 0.1.0 (build 38)" in build 38).
  static std::string FootVersionText(std::int32_t build);
  // The same build in the wording of the Settings page: "Version 0.1.0 (build 38)" for 38.
  static std::string LauncherVersionText(std::int32_t build);
  // Also the longest usual wait after a failed read, since no separate retry is made.
  static constexpr std::chrono::seconds StatusInterval{30};

  // `status`: the default status source (the platform origin's). `invoker` brings readings to
  // the UI thread; reads under way keep it. `launchOptions` (none: made over
  // the settings file's store) is owned by the model. The first status read begins here.
  MainViewModel(std::shared_ptr<core::status::IServerStatus> status, core::files::LauncherPaths paths,
                core::files::LoadedSettings& loaded, Page start, std::shared_ptr<core::base::UiInvoker> invoker,
                std::unique_ptr<LaunchOptionsViewModel> launchOptions = nullptr, FolderStarter starter = {},
                QObject* parent = nullptr);
  // Cuts the model off from posted work and from the side models' signals before its members go.
  // It must run on the UI thread, where those callbacks run.
  ~MainViewModel() override;
  // Connections and self_ hold this object's address, so a copy would leave them pointing at the
  // original.
  MainViewModel(const MainViewModel&) = delete;
  MainViewModel& operator=(const MainViewModel&) = delete;

  // The build the version texts name: this build's unless another is configured before the
  // window reads them.
  void SetLauncherBuild(std::int32_t build) { launcherBuild_ = build; }

  // Side models, set by the composition; the model doesn't own them.
  void SetAccount(AccountViewModel* account);
  // May come before or after SetAccount(); the later of the two links sign-in to the picker. Null
  // is stored and announced but connects nothing.
  void SetServers(ServersViewModel* servers);
  // Null is accepted and means no install part: CanPlay() is then false and the install rows are
  // hidden.
  void SetInstall(InstallViewModel* install);
  // No value means normal mode. A value hides the install rows and the install location and brings
  // up the banner.
  void SetCheckout(std::optional<core::launch::CheckoutMode> checkout);
  // Announces nothing itself. Set it before the picker signs in, or call FollowServers()
  // afterwards, so that the origins get tracked.
  void SetStatuses(std::shared_ptr<core::status::ServerStatuses> statuses);
  void SetGrantCode(GrantCodeViewModel* grantCode);
  // The logs are loaded by Show(Page::Logs), not by this call.
  void SetLogs(LogsViewModel* logs);
  // Show() tells this model whether its page is visible; the setter doesn't.
  void SetDevices(DevicesViewModel* devices);
  // Refreshed when the Setup page shows, when the staged build changes and when the install
  // model's CanPlay changes.
  void SetUninstall(UninstallViewModel* uninstall);
  void SetPreviousLauncher(PreviousLauncherViewModel* previousLauncher);
  // An empty text removes the message.
  void SetOpenError(std::string text);
  // Set by the window's wiring once the account and the install machinery are started.
  bool Started() const { return started_; }
  // Makes no announcement, so code that needs this state has to ask Started().
  void SetStarted() { started_ = true; }

  Page CurrentPage() const { return page_; }
  // More than a page switch: it reloads the logs, or for Setup reads the servers again and
  // refreshes the cards and folder buttons.
  void Show(Page page);
  // One status read; nobody awaits it. Continuations run on the UI thread.
  void Read();
  // Brings the tracked origins in line with the picker's rows. Run it after the rows, the choice
  // or the picker's sign-in change; calling it without a change is harmless.
  void FollowServers();
  // Hands each followed row its minimum client version, then announces the card's values. Call it
  // after a panel changed, as panels give this model no notice.
  void ShowStatuses();
  // Runs `action` then ShowStatuses on the UI thread (posting there from another thread).
  void ShowOnUi(std::function<void()> action);
  // Does nothing until both the account and the picker are set, and connects once however often it
  // is called.
  void FollowSignIn();
  // Replaces OpenError with the outcome and asks for the folder states again, as the folder may
  // have vanished meanwhile.
  void Open(const std::string& folder);
  // Announces the four folder values without looking at the disk; the getters do that when
  // bindings read them.
  void RefreshFolders();
  // Announces one name (the window's code and the side models' followers use it).
  void Changed(std::string_view name);
  // `handler` runs once after the first status reading has been applied; at once when it has.
  void OnFirstReading(std::function<void()> handler);

  // Starts the file manager on `folder` without a shell; empty or the failure sentence.
  static std::string StartFolder(const std::string& folder);

  // This and the four flags below compare the same field, so no two of them can be true together.
  bool IsPlay() const { return page_ == Page::Play; }
  bool IsLogs() const { return page_ == Page::Logs; }
  bool IsDevices() const { return page_ == Page::Devices; }
  bool IsLegal() const { return page_ == Page::Legal; }
  bool IsSetup() const { return page_ == Page::Setup; }
  Command* ShowPlay() const { return showPlay_; }
  Command* ShowLogs() const { return showLogs_; }
  Command* ShowDevices() const { return showDevices_; }
  Command* ShowLegal() const { return showLegal_; }
  Command* ShowSetup() const { return showSetup_; }
  // The base of the rail, the account card, the game column and Play. It is false while a stored
  // session is still being restored.
  bool SignedIn() const;
  bool RailReachable() const { return SignedIn(); }
  AccountViewModel* Account() const { return account_; }
  // The exact opposite of ShowsGameColumn(), so one of the two is on show at any time.
  bool ShowsAccountCard() const { return !SignedIn(); }
  bool ShowsGameColumn() const { return SignedIn(); }
  InstallViewModel* Install() const { return install_; }
  bool HasInstall() const { return install_ != nullptr; }
  // Needs an install model and no checkout, whereas the location row below asks just for no
  // checkout.
  bool ShowsInstallRows() const { return install_ != nullptr && !checkout_; }
  bool ShowsInstallLocation() const { return !checkout_; }
  bool HasCheckoutBanner() const { return checkout_.has_value(); }
  std::string CheckoutBanner() const;
  // Fixed in the constructor, which is why its property has no NOTIFY signal.
  const std::string& InstallPath() const { return installPath_; }
  Command* OpenInstall() const { return openInstall_; }
  // Reads the disk on every call, so the answer can differ between two calls without an
  // announcement.
  bool CanOpenInstall() const;
  std::string InstallReason() const;
  const std::string& LogsPath() const { return paths_.Logs; }
  Command* OpenLogs() const { return openLogs_; }
  bool CanOpenLogs() const;
  std::string LogsReason() const;
  const std::string& OpenError() const { return openError_; }
  bool HasOpenError() const { return !openError_.empty(); }
  std::string Badge() const;
  // Taken from the loaded settings at construction; empty when they had no problem.
  const std::string& SettingsProblem() const { return settingsProblem_; }
  bool HasSettingsProblem() const { return !settingsProblem_.empty(); }
  std::string PlayServer() const;
  // Tests the display name, so a chosen server with an empty name counts as none here, though
  // NoServer() would be false.
  bool HasPlayServer() const { return !PlayServer().empty(); }
  // Without a server this is just the middle dot and a space, so check HasPlayServer() before
  // showing it.
  std::string ServerTitleName() const { return "\u00B7 " + PlayServer(); }
  bool NoServer() const;
  bool ServerLoading() const;
  bool Reachable() const;
  bool IsDown() const;
  bool Unreachable() const;
  // True for a server that reports itself down as well as for one that can't be reached.
  bool Danger() const { return IsDown() || Unreachable(); }
  std::string ServerWord() const;
  std::string Players() const;
  QVariantList History() const;
  // A reference into the panel on show. Copy it if it must outlast the next status or server
  // change.
  const std::string& MinClientVersion() const { return Shown().MinClientVersion(); }
  bool HasMinClientVersion() const { return !MinClientVersion().empty(); }
  std::string ServerDetail() const;
  std::string PlateNews() const;
  // Needs sign-in, a usable server unless there is no picker, and the install model's own consent.
  // All three are asked again on each read.
  bool CanPlay() const;
  std::string PlayHold() const;
  // False doesn't imply CanPlay(): a hold from the install model isn't part of this text.
  bool HasPlayHold() const { return !PlayHold().empty(); }
  bool ShowsPlayProblem() const;
  std::string PlayOptions() const;
  bool HasPlayOptions() const;
  // Never null after construction, unlike the side models below, so its property can be CONSTANT.
  LaunchOptionsViewModel* LaunchOptions() const { return launchOptions_.get(); }
  ServersViewModel* Servers() const { return servers_; }
  GrantCodeViewModel* GrantCode() const { return grantCode_; }
  LogsViewModel* Logs() const { return logs_; }
  DevicesViewModel* Devices() const { return devices_; }
  UninstallViewModel* Uninstall() const { return uninstall_; }
  bool HasUninstall() const { return uninstall_ != nullptr; }
  PreviousLauncherViewModel* PreviousLauncher() const { return previousLauncher_; }
  bool HasPreviousLauncher() const { return previousLauncher_ != nullptr; }

  // Whether Play waits for a server: a picker exists and no server with a platform origin is chosen.
  bool NeedsServer() const;
  // Decides between the picker's panels and the default one, for reading as well as showing. It
  // needs a signed-in picker and status readers.
  bool FollowsServers() const;
  // The panel the card shows now.
  const core::status::ServerPanel& Shown() const;
  // The panel the default status source feeds.
  const std::shared_ptr<core::status::ServerPanel>& PlatformPanel() const { return platformPanel_; }

  // Mirrors every announcement, in order.
  core::base::Signal<std::string> PropertyChanged;

 signals:
  // Apart from AccountChanged, ServersChanged and CheckoutChanged, these signals are raised by
  // name through Announce(), so renaming one means changing its property and the name lists as
  // well.
  void IsPlayChanged();
  void IsLogsChanged();
  void IsDevicesChanged();
  void IsLegalChanged();
  void IsSetupChanged();
  void RailReachableChanged();
  // Emitted directly by SetAccount(), so PropertyChanged carries no matching name.
  void AccountChanged();
  void ShowsAccountCardChanged();
  void ShowsGameColumnChanged();
  void InstallChanged();
  void HasInstallChanged();
  void ShowsInstallRowsChanged();
  void ShowsInstallLocationChanged();
  // Belongs to no Q_PROPERTY. Announce() emits it by hand and then sends "Checkout" on
  // PropertyChanged.
  void CheckoutChanged();
  void HasCheckoutBannerChanged();
  void CheckoutBannerChanged();
  void CanOpenInstallChanged();
  void InstallReasonChanged();
  void CanOpenLogsChanged();
  void LogsReasonChanged();
  void OpenErrorChanged();
  void HasOpenErrorChanged();
  void BadgeChanged();
  void PlayServerChanged();
  void HasPlayServerChanged();
  void ServerTitleNameChanged();
  void NoServerChanged();
  void ServerLoadingChanged();
  void ReachableChanged();
  void IsDownChanged();
  void UnreachableChanged();
  void DangerChanged();
  void ServerWordChanged();
  void PlayersChanged();
  void HistoryChanged();
  void MinClientVersionChanged();
  void HasMinClientVersionChanged();
  void ServerDetailChanged();
  void PlateNewsChanged();
  void CanPlayChanged();
  void PlayHoldChanged();
  void HasPlayHoldChanged();
  void ShowsPlayProblemChanged();
  void PlayOptionsChanged();
  void HasPlayOptionsChanged();
  // Emitted directly by SetServers(), without a name on PropertyChanged.
  void ServersChanged();
  void GrantCodeChanged();
  void LogsChanged();
  void DevicesChanged();
  void UninstallChanged();
  void HasUninstallChanged();
  void PreviousLauncherChanged();
  void HasPreviousLauncherChanged();

 private:
  // These three take the name a side model announced and pass on the names derived from it; an
  // empty name is treated as all of them.
  void AccountNamed(const std::string& name);
  void ServersNamed(const std::string& name);
  void InstallNamed(const std::string& name);
  // Filters the flow's notices down to changes of the staged build.
  void InstallFlowChanged();
  void RefreshCards();
  void ReadDone(std::shared_ptr<core::status::ServerPanel> panel, std::optional<core::status::StatusReading> reading);
  // Runs on the UI thread at the end of a status round. The first run also releases the waiting
  // first-reading handlers.
  void AfterRead();
  void Announce(std::initializer_list<std::string_view> names);

  // The Q-prefixed getters convert UTF-8 text to QString on each read and add no logic, so a
  // binding and a C++ caller get the same value.
  QString QCheckoutBanner() const { return QString::fromStdString(CheckoutBanner()); }
  QString QInstallPath() const { return QString::fromStdString(installPath_); }
  QString QInstallReason() const { return QString::fromStdString(InstallReason()); }
  QString QLogsPath() const { return QString::fromStdString(paths_.Logs); }
  QString QLogsReason() const { return QString::fromStdString(LogsReason()); }
  QString QOpenError() const { return QString::fromStdString(openError_); }
  // Writes from QML take the same path as SetOpenError(), so HasOpenError is announced with the
  // text.
  void SetOpenErrorText(const QString& text) { SetOpenError(text.toStdString()); }
  QString QBadge() const { return QString::fromStdString(Badge()); }
  QString QFootVersion() const { return QString::fromStdString(FootVersionText(launcherBuild_)); }
  QString QLauncherVersion() const { return QString::fromStdString(LauncherVersionText(launcherBuild_)); }
  QString QSettingsProblem() const { return QString::fromStdString(settingsProblem_); }
  QString QPlayServer() const { return QString::fromStdString(PlayServer()); }
  QString QServerTitleName() const { return QString::fromStdString(ServerTitleName()); }
  QString QServerWord() const { return QString::fromStdString(ServerWord()); }
  QString QPlayers() const { return QString::fromStdString(Players()); }
  QVariantList QHistory() const { return History(); }
  QString QMinClientVersion() const { return QString::fromStdString(MinClientVersion()); }
  QString QServerDetail() const { return QString::fromStdString(ServerDetail()); }
  QString QPlateNews() const { return QString::fromStdString(PlateNews()); }
  QString QPlayHold() const { return QString::fromStdString(PlayHold()); }
  QString QPlayOptions() const { return QString::fromStdString(PlayOptions()); }

  // Shared with the read jobs, which keep the source alive until they finish even if the model
  // goes first.
  const std::shared_ptr<core::status::IServerStatus> status_;
  const core::files::LauncherPaths paths_;
  const std::shared_ptr<core::base::UiInvoker> invoker_;
  // Never empty: the constructor puts StartFolder here when no starter is given, so Open() can
  // call it untested.
  const FolderStarter starter_;
  Page page_;
  std::string settingsProblem_;
  std::string installPath_;
  // Used when the version texts are built. SetLauncherBuild() changes it without an announcement,
  // as those properties are constant.
  std::int32_t launcherBuild_ = core::base::LauncherBuild;
  std::string openError_;
  // Replaced by a new panel when following ends, so code that needs one particular panel across a
  // read must hold its own shared pointer.
  std::shared_ptr<core::status::ServerPanel> platformPanel_;
  // Stands for "nothing known" when a followed picker has no choice or no status for it. No
  // reading may be applied to it, or it would show for such servers.
  const std::shared_ptr<core::status::ServerPanel> emptyPanel_;
  // Null until SetStatuses() is called; the default source is used as long as it is.
  std::shared_ptr<core::status::ServerStatuses> statuses_;
  std::unique_ptr<LaunchOptionsViewModel> launchOptions_;
  // The side models are borrowed and start as null. Their owner must keep them alive while they
  // are set here, since the getters use them unguarded.
  AccountViewModel* account_ = nullptr;
  ServersViewModel* servers_ = nullptr;
  InstallViewModel* install_ = nullptr;
  std::optional<core::launch::CheckoutMode> checkout_;
  GrantCodeViewModel* grantCode_ = nullptr;
  LogsViewModel* logs_ = nullptr;
  DevicesViewModel* devices_ = nullptr;
  UninstallViewModel* uninstall_ = nullptr;
  PreviousLauncherViewModel* previousLauncher_ = nullptr;

  // Goes from false to true once and is never reset; from then on OnFirstReading() runs its
  // handler at once.
  bool firstReading_ = false;
  // SignedIn() as of the last account notice, kept to spot the moment of signing out.
  bool wasSignedIn_ = false;
  // FollowsServers() as of the last FollowServers() run. Without it the default panel would be
  // reset on every picker notice while not following.
  bool followingServers_ = false;
  // Guards the single connection that FollowSignIn() makes.
  bool signInFollowed_ = false;
  bool started_ = false;
  // The staged build last seen; no value means none was staged.
  std::optional<std::int64_t> stagedBuild_;
  // Called in the order they were added, then dropped after the first reading.
  std::vector<std::function<void()>> firstReadingHandlers_;

  // Created in the constructor and owned through QObject parenthood, like the timer, so these must
  // not be deleted by hand.
  Command* showPlay_ = nullptr;
  Command* showLogs_ = nullptr;
  Command* showDevices_ = nullptr;
  Command* showLegal_ = nullptr;
  Command* showSetup_ = nullptr;
  Command* openInstall_ = nullptr;
  Command* openLogs_ = nullptr;
  QTimer* timer_ = nullptr;
  // Posted work holds this weakly, so what lands after the model is gone does nothing.
  std::shared_ptr<MainViewModel*> self_;

  // Each entry undoes one or two connections and checks for itself whether a borrowed model still
  // exists. Add one for every new connection that captures this model.
  std::vector<std::function<void()>> disconnects_;
};

}  // namespace velkorand::launcher
