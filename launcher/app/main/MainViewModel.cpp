/*
 * Turns account, server, install and status changes into the names of the window's values that may
 * have changed, which bindings then read again. A status round goes from Read() to a background
 * job, back through the UI invoker into a panel, then through AfterRead() and ShowStatuses() to
 * Announce(). Shown() picks the panel the card reads, so the card's getters hold no copy of a
 * reading. Side models arrive through setters in either order; FollowSignIn() waits until both the
 * account and the server picker are there. Posted work reaches the model through a weak cell that
 * the destructor nulls, and the disconnect list is run there too.
 */
#include "launcher/app/main/MainViewModel.h"

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "launcher/app/PropertyAnnouncer.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/OffsetDateTime.h"
#include "launcher/core/files/FolderAction.h"
#include "launcher/core/files/GameRootRule.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/files/SettingsStore.h"

namespace velkorand::launcher {

namespace {

using core::status::ServerPanel;
using core::status::StatusKind;
using core::status::StatusReading;

// Uses the overload that reports through an error code, so a missing or unreadable path gives
// false rather than an exception. It is handed to FolderAction::State as the test of a folder.
bool DirectoryExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

// Cuts spaces and tabs from both ends and keeps those inside: "  -a  b\t" becomes "-a  b".
std::string Trimmed(const std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  auto begin = std::find_if_not(text.begin(), text.end(), blank);
  // The backward search stops at begin, so a text of blanks alone gives begin == end and an empty
  // result instead of a crossed range.
  auto end = std::find_if_not(text.rbegin(), std::reverse_iterator(begin), blank).base();
  return std::string(begin, end);
}

// Posts each reading's application through the model, so the card is refreshed after every one.
class ShowingInvoker final : public core::base::UiInvoker {
 public:
  // The model is held weakly through its cell, so a reading under way doesn't keep it reachable.
  ShowingInvoker(std::shared_ptr<core::base::UiInvoker> ui, std::weak_ptr<MainViewModel*> model)
      : ui_(std::move(ui)), model_(std::move(model)) {}

  // The lambda takes copies of the function and the weak cell, never `this`, so this invoker may
  // be destroyed before the posted work runs. ShowOnUi relies on that with a temporary.
  void Post(std::function<void()> fn) override {
    ui_->Post([fn = std::move(fn), model = model_] {
      const std::shared_ptr<MainViewModel*> alive = model.lock();
      fn();
      // Tested after fn() because fn() could itself end the model; the cell, kept by `alive`,
      // would then hold null.
      if (alive && *alive != nullptr) (*alive)->ShowStatuses();
    });
  }

 private:
  const std::shared_ptr<core::base::UiInvoker> ui_;
  std::weak_ptr<MainViewModel*> model_;
};

}  // namespace

// `loaded` must outlive the model when the launch options are made here, since that model keeps a
// reference to it. self_ is set in the initializer list because Read() at the end of the body
// already hands it out.
MainViewModel::MainViewModel(std::shared_ptr<core::status::IServerStatus> status, core::files::LauncherPaths paths,
                             core::files::LoadedSettings& loaded, Page start,
                             std::shared_ptr<core::base::UiInvoker> invoker,
                             std::unique_ptr<LaunchOptionsViewModel> launchOptions, FolderStarter starter,
                             QObject* parent)
    : QObject(parent),
      status_(std::move(status)),
      paths_(std::move(paths)),
      invoker_(std::move(invoker)),
      starter_(starter ? std::move(starter) : FolderStarter(&MainViewModel::StartFolder)),
      page_(start),
      platformPanel_(std::make_shared<ServerPanel>()),
      emptyPanel_(std::make_shared<ServerPanel>()),
      self_(std::make_shared<MainViewModel*>(this)) {
  settingsProblem_ = loaded.Problem.value_or("");
  // Chosen once from the configured data root, the default root and the home folder. A later
  // settings change doesn't move it, which is why InstallPath can be a constant property.
  installPath_ = core::files::GameRootRule::Choose(loaded.Settings.DataRoot, paths_.DefaultDataRoot,
                                                  core::files::LauncherPaths::HomeFolder())
                     .Root;

  launchOptions_ = launchOptions ? std::move(launchOptions)
                                 : LaunchOptionsViewModel::ForStore(
                                       core::files::SettingsStore(paths_.SettingsFile), loaded,
                                       [](std::string_view line) { std::cout << line << std::endl; }, invoker_);
  // The Play page repeats the held options, so a change of "Held" has to be announced under this
  // model's own names too. An empty name stands for every property, here and in the other
  // followers.
  const auto optionsConnection = launchOptions_->Changed.Connect([this](const std::string& name) {
    if (name == "Held" || name.empty()) Announce({"PlayOptions", "HasPlayOptions"});
  });
  // launchOptions_ is still alive when this runs, because the destructor body comes before the
  // members are destroyed.
  disconnects_.push_back([this, optionsConnection] { launchOptions_->Changed.Disconnect(optionsConnection); });

  // The commands are children of this object, so Qt deletes them with it and the raw pointers need
  // no cleanup.
  showPlay_ = new Command([this] { Show(Page::Play); }, this);
  showLogs_ = new Command([this] { Show(Page::Logs); }, this);
  showDevices_ = new Command([this] { Show(Page::Devices); }, this);
  showLegal_ = new Command([this] { Show(Page::Legal); }, this);
  showSetup_ = new Command([this] { Show(Page::Setup); }, this);
  openInstall_ = new Command([this] { Open(installPath_); }, this);
  openLogs_ = new Command([this] { Open(paths_.Logs); }, this);

  timer_ = new QTimer(this);
  // 30 s becomes 30000 ms, the unit QTimer works in.
  timer_->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(StatusInterval));
  connect(timer_, &QTimer::timeout, this, [this] { core::base::RunReportingFaults("status refresh", [this] { Read(); }); });
  timer_->start();
  // The timer first fires after a full interval, so this call fills the card without that wait. No
  // picker is set yet, so the first read goes to the default status source.
  Read();
}

std::string MainViewModel::FootVersionText(std::int32_t build) {
  return "Launcher 0.1.0 (build " + std::to_string(build) + ")";
}

// The version number is written out here and in FootVersionText, so a change has to be made in
// both.
std::string MainViewModel::LauncherVersionText(std::int32_t build) {
  return "Version 0.1.0 (build " + std::to_string(build) + ")";
}

// The cell is nulled first, so callbacks that run from here on find no model. The disconnects
// follow while the members they use still exist; without them a side model that lives longer would
// call into a destroyed object.
MainViewModel::~MainViewModel() {
  *self_ = nullptr;
  for (const auto& disconnect : disconnects_) disconnect();
}

// --- side models ---------------------------------------------------------------------------

void MainViewModel::SetAccount(AccountViewModel* account) {
  account_ = account;
  // Only the bindings hear of it: the C++ followers of this model get no name for a side model.
  emit AccountChanged();
  if (account_ == nullptr) return;
  // Taken before connecting, so the first sign-in notice is compared with the state at this moment
  // and not with the default false.
  wasSignedIn_ = SignedIn();
  const auto connection = account_->PropertyChanged.Connect([this](const std::string& name) { AccountNamed(name); });
  // The model doesn't own the account. QPointer turns null if the account is destroyed first, and
  // the disconnect is then skipped.
  disconnects_.push_back([account = QPointer(account), connection] {
    if (account) account->PropertyChanged.Disconnect(connection);
  });
  FollowSignIn();
}

// The listed names all depend on SignedIn(), so one account notice refreshes the layout, the rail
// and the Play button together.
void MainViewModel::AccountNamed(const std::string& name) {
  if (name != "IsSignedIn" && !name.empty()) return;
  Announce({"ShowsGameColumn", "ShowsAccountCard", "RailReachable", "PlayHold", "HasPlayHold", "CanPlay",
            "ShowsPlayProblem"});
  // Runs on the step from signed in to signed out, not on every signed-out notice, so a user who
  // is on another page stays there.
  if (wasSignedIn_ && !SignedIn() && page_ == Page::Devices) Show(Page::Play);
  wasSignedIn_ = SignedIn();
}

void MainViewModel::SetServers(ServersViewModel* servers) {
  servers_ = servers;
  emit ServersChanged();
  if (servers_ == nullptr) return;
  const auto connection = servers_->PropertyChanged.Connect([this](const std::string& name) { ServersNamed(name); });
  disconnects_.push_back([servers = QPointer(servers), connection] {
    if (servers) servers->PropertyChanged.Disconnect(connection);
  });
  FollowSignIn();
}

// Maps the picker's names to the values derived from them. A changed list, choice or loading state
// also runs FollowServers(), as it can change both the origins to track and the panel on show.
void MainViewModel::ServersNamed(const std::string& name) {
  const bool all = name.empty();
  if (all || name == "SelectedChannel") Announce({"Badge"});
  if (all || name == "ServerItems" || name == "SelectedServer" || name == "IsLoading") FollowServers();
  if (all || name == "SelectedServer") Announce({"PlayServer", "HasPlayServer", "ServerTitleName"});
  if (all || name == "PlatformOrigin" || name == "PlayHold") Announce({"PlayHold", "HasPlayHold", "CanPlay"});
}

void MainViewModel::FollowSignIn() {
  // Called from both setters; the first call finds one side still null and returns. The flag keeps
  // later calls from connecting a second follower.
  if (signInFollowed_ || account_ == nullptr || servers_ == nullptr) return;
  signInFollowed_ = true;
  // Compares the two sides before acting, so a repeated notice with the same state starts no
  // second sign-in or sign-out.
  const auto follow = [this] {
    if (SignedIn() && !servers_->IsSignedIn()) {
      servers_->SignedInAsync(account_->SignedInName().toStdString());
    } else if (!SignedIn() && servers_->IsSignedIn()) {
      servers_->SignedOut();
    }
  };
  const auto connection = account_->PropertyChanged.Connect([follow](const std::string& name) {
    if (name == "IsSignedIn" || name.empty()) follow();
  });
  disconnects_.push_back([account = QPointer(account_), connection] {
    if (account) account->PropertyChanged.Disconnect(connection);
  });
  // Covers an account that was already signed in before the connection was made and so gives no
  // further notice.
  follow();
}

void MainViewModel::SetInstall(InstallViewModel* install) {
  install_ = install;
  if (install_ != nullptr) {
    // The baseline for InstallFlowChanged(), so a build that was staged before this call doesn't
    // count as a change.
    stagedBuild_ = install_->Flow().StagedBuild();
    const auto flowConnection = install_->Flow().Changed().Connect([this] { InstallFlowChanged(); });
    const auto modelConnection =
        install_->PropertyChanged.Connect([this](const std::string& name) { InstallNamed(name); });
    // The flow is held by shared pointer, so its connection can be removed even after the install
    // model is gone. The install model itself is checked through QPointer.
    disconnects_.push_back([install = QPointer(install), flow = install->SharedFlow(), flowConnection, modelConnection] {
      flow->Changed().Disconnect(flowConnection);
      if (install) install->PropertyChanged.Disconnect(modelConnection);
    });
  }
  Announce({"Install", "HasInstall", "CanPlay", "ShowsInstallRows"});
}

// The flow gives notice of more than the staged build, so the value is compared first: none to 38
// refreshes the cards, 38 to 38 returns at once.
void MainViewModel::InstallFlowChanged() {
  const std::optional<std::int64_t> staged = install_->Flow().StagedBuild();
  if (staged == stagedBuild_) return;
  stagedBuild_ = staged;
  RefreshCards();
}

// The uninstall card is refreshed along with CanPlay, in addition to the refreshes by
// RefreshCards().
void MainViewModel::InstallNamed(const std::string& name) {
  if (name == "CanPlay" || name.empty()) {
    Announce({"CanPlay"});
    if (uninstall_ != nullptr) uninstall_->Refresh();
  }
  if (name == "HasPlayMessage" || name.empty()) Announce({"ShowsPlayProblem"});
}

void MainViewModel::SetCheckout(std::optional<core::launch::CheckoutMode> checkout) {
  checkout_ = std::move(checkout);
  Announce({"Checkout", "HasCheckoutBanner", "CheckoutBanner", "ShowsInstallRows", "ShowsInstallLocation"});
}

// Stores the readers without announcing anything. Origins are first handed to Track when
// FollowServers() runs next.
void MainViewModel::SetStatuses(std::shared_ptr<core::status::ServerStatuses> statuses) {
  statuses_ = std::move(statuses);
}

void MainViewModel::SetGrantCode(GrantCodeViewModel* grantCode) {
  grantCode_ = grantCode;
  Announce({"GrantCode"});
}

void MainViewModel::SetLogs(LogsViewModel* logs) {
  logs_ = logs;
  Announce({"Logs"});
}

void MainViewModel::SetDevices(DevicesViewModel* devices) {
  devices_ = devices;
  Announce({"Devices"});
}

void MainViewModel::SetUninstall(UninstallViewModel* uninstall) {
  uninstall_ = uninstall;
  Announce({"Uninstall", "HasUninstall"});
}

void MainViewModel::SetPreviousLauncher(PreviousLauncherViewModel* previousLauncher) {
  previousLauncher_ = previousLauncher;
  Announce({"PreviousLauncher", "HasPreviousLauncher"});
}

void MainViewModel::SetOpenError(std::string text) {
  // An empty text clears the message, which is how a successful Open() removes an earlier failure.
  openError_ = std::move(text);
  Announce({"OpenError", "HasOpenError"});
}

// --- pages ---------------------------------------------------------------------------------

void MainViewModel::Show(Page page) {
  // Set before the side models are told, so code they run already finds the new page. Showing the
  // current page again repeats its reloads.
  page_ = page;
  // Told on every page change, with false as well as true, so the devices model learns when its
  // page is left.
  if (devices_ != nullptr) devices_->Showing(page == Page::Devices);
  if (page == Page::Logs && logs_ != nullptr) logs_->Reload();
  if (page == Page::Setup) {
    if (servers_ != nullptr && servers_->IsSignedIn()) servers_->ReadAsync();
    RefreshCards();
    // The install folder appears with the first install and the logs folder with the first
    // log: the Open buttons ask again each time the page shows.
    RefreshFolders();
  }
  // One page turns false as another turns true, so all five are announced without working out
  // which two changed.
  Announce({"IsPlay", "IsLogs", "IsDevices", "IsLegal", "IsSetup"});
}

void MainViewModel::RefreshCards() {
  if (previousLauncher_ != nullptr) previousLauncher_->Refresh();
  if (uninstall_ != nullptr) uninstall_->Refresh();
}

// --- status following ----------------------------------------------------------------------

bool MainViewModel::SignedIn() const {
  // An account still being restored counts as signed out, whatever its IsSignedIn() says.
  return account_ != nullptr && !account_->IsRestoring() && account_->IsSignedIn();
}

bool MainViewModel::NeedsServer() const {
  // Without a picker nothing is waited for. A true result therefore proves servers_ is set, which
  // PlayHold() relies on when it uses the pointer.
  if (servers_ == nullptr) return false;
  const ServerItem* server = servers_->SelectedServer();
  return server == nullptr || server->Server().PlatformOrigin.empty();
}

// The number of rows isn't tested: a signed-in picker with an empty list is still followed, and
// the card can then say that there is no server.
bool MainViewModel::FollowsServers() const {
  return servers_ != nullptr && servers_->IsSignedIn() && statuses_ != nullptr;
}

// Gives a panel in every case, so getters need no null test. The reference should be read and
// dropped, since FollowServers() may replace the default panel.
const ServerPanel& MainViewModel::Shown() const {
  if (!FollowsServers()) return *platformPanel_;
  const ServerItem* server = servers_->SelectedServer();
  if (server == nullptr) return *emptyPanel_;
  const auto& byOrigin = statuses_->ByOrigin();
  const auto found = byOrigin.find(server->Server().PlatformOrigin);
  // An origin without a tracked entry gets the empty panel, to which this model applies no
  // reading, rather than another server's status.
  return found == byOrigin.end() ? *emptyPanel_ : *found->second.Panel;
}

void MainViewModel::FollowServers() {
  const bool now = FollowsServers();
  if (now) {
    std::vector<std::string> origins;
    for (const ServerItem* item : servers_->ServerRows()) origins.push_back(item->Server().PlatformOrigin);
    // When Track returns true a read starts now, so the card needn't wait up to 30 s for the next
    // tick.
    if (statuses_->Track(origins)) Read();
  } else if (followingServers_) {
    if (statuses_ != nullptr) statuses_->Track({});
    // A fresh panel keeps the default source's old reading off the card. A read already under way
    // holds the previous panel and puts its result there, out of sight.
    platformPanel_ = std::make_shared<ServerPanel>();
    Read();
  }
  // Stored after the branches, because the second one needs the former value to act once, when
  // following ends.
  followingServers_ = now;
  ShowStatuses();
}

// The jobs capture shared pointers and the weak cell, not `this`, so a read may finish after the
// model is gone.
void MainViewModel::Read() {
  const std::weak_ptr<MainViewModel*> weak = self_;
  const std::shared_ptr<core::base::UiInvoker> ui = invoker_;
  const auto afterRead = [weak] {
    const std::shared_ptr<MainViewModel*> alive = weak.lock();
    if (alive && *alive != nullptr) (*alive)->AfterRead();
  };
  if (FollowsServers()) {
    // ReadAsync takes the invoker by reference, so the job below holds it too and keeps it alive
    // until the read has ended.
    auto showing = std::make_shared<ShowingInvoker>(ui, weak);
    const core::base::Job read = statuses_->ReadAsync(*showing);
    core::base::Job::Start("status read", [read, showing, afterRead, ui] {
      read.Wait();  // a failed read ends here: the next tick reads again
      // Reached only when Wait returns normally. If it throws, AfterRead() isn't posted and
      // handlers of a first reading go on waiting.
      ui->Post(afterRead);
    });
    return;
  }
  // The panel is fixed at the start of the read, so the result can't land in one that replaces it
  // meanwhile.
  const std::shared_ptr<ServerPanel> panel = platformPanel_;
  const std::shared_ptr<core::status::IServerStatus> status = status_;
  core::base::Job::Start("status read", [status, panel, afterRead, ui] {
    // The fallback is built before the call, so a throwing source still yields a reading and the
    // first-reading handlers aren't held up.
    StatusReading reading = StatusReading::Unreachable(core::base::OffsetDateTime::Now(), "");
    try {
      reading = status->ReadAsync({});
    } catch (...) {
      // A source that throws reads as unreachable with no problem text.
    }
    // The source is asked on the worker but the panel is changed in the posted function, so
    // getters on the UI thread never meet a half-applied reading.
    ui->Post([panel, reading = std::move(reading), afterRead] {
      panel->Apply(reading);
      afterRead();
    });
  });
}

// Handlers run after ShowStatuses(), so they find the reading already announced.
void MainViewModel::AfterRead() {
  const bool first = !firstReading_;
  firstReading_ = true;
  ShowStatuses();
  if (!first) return;
  // Moved to a local list first: a handler may call OnFirstReading() or start other work without
  // disturbing this loop.
  std::vector<std::function<void()>> handlers = std::move(firstReadingHandlers_);
  firstReadingHandlers_.clear();
  for (const auto& handler : handlers) handler();
}

void MainViewModel::OnFirstReading(std::function<void()> handler) {
  if (firstReading_) {
    handler();
    return;
  }
  firstReadingHandlers_.push_back(std::move(handler));
}

void MainViewModel::ShowOnUi(std::function<void()> action) {
  // On the model's own thread the action has finished when this returns; from another thread the
  // call returns before it has run.
  if (QThread::currentThread() == thread()) {
    action();
    ShowStatuses();
    return;
  }
  // If the model is gone by then, the action still runs and only the announcing is dropped. It
  // must not rely on the model being alive.
  ShowingInvoker(invoker_, self_).Post(std::move(action));
}

// Nothing is compared with earlier values, so every call announces the whole card.
void MainViewModel::ShowStatuses() {
  if (FollowsServers()) {
    const auto& byOrigin = statuses_->ByOrigin();
    for (ServerItem* item : servers_->ServerRows()) {
      const auto found = byOrigin.find(item->Server().PlatformOrigin);
      // A row whose origin has no status gets an empty minimum version, which clears one left from
      // an earlier reading.
      item->SetMinVersion(found == byOrigin.end() ? std::string() : found->second.Panel->MinClientVersion());
    }
  }
  Announce({"Reachable", "IsDown", "Unreachable", "Danger", "Players", "History", "ServerDetail", "PlateNews",
            "MinClientVersion", "HasMinClientVersion", "ServerLoading", "ServerWord", "NoServer"});
}

// --- the server card -----------------------------------------------------------------------

bool MainViewModel::NoServer() const {
  // A list still loading doesn't count as having no server, so the card doesn't claim that before
  // the answer is in.
  return FollowsServers() && servers_->SelectedServer() == nullptr && !servers_->IsLoading();
}

// NoServer() is ruled out first here and in the three getters below, because Shown() then gives
// the empty panel and its state would be taken for a server's.
bool MainViewModel::ServerLoading() const { return !NoServer() && !Shown().HasReading(); }

bool MainViewModel::Reachable() const { return !NoServer() && Shown().Kind() == StatusKind::Up; }

bool MainViewModel::IsDown() const { return !NoServer() && Shown().Kind() == StatusKind::Down; }

bool MainViewModel::Unreachable() const { return !NoServer() && Shown().Kind() == StatusKind::Unreachable; }

// Tested in the order no server, no reading, kind of reading, so a panel without a reading is
// never worded by its kind.
std::string MainViewModel::ServerWord() const {
  if (NoServer()) return "NO SERVER";
  const ServerPanel& panel = Shown();
  if (!panel.HasReading()) return "LOADING";
  switch (panel.Kind()) {
    case StatusKind::Up:
      return "UP";
    case StatusKind::Down:
      return "GAME STATE DOWN";
    default:
      return "UNREACHABLE";
  }
}

std::string MainViewModel::Players() const {
  const std::string& players = Shown().Players();
  // An en dash stands in when the panel has no player text.
  return players.empty() ? "\u2013" : players;
}

QVariantList MainViewModel::History() const {
  QVariantList samples;
  for (const std::optional<std::int32_t>& sample : Shown().History()) {
    // A missing sample stays as an invalid QVariant to keep its place: 12, none, 15 gives three
    // entries, not two.
    samples.append(sample ? QVariant(*sample) : QVariant());
  }
  return samples;
}

std::string MainViewModel::ServerDetail() const {
  if (NoServer()) {
    // NoServer() requires a followed picker, so servers_ can't be null here. Grants() separates an
    // empty list from one that couldn't be loaded.
    return servers_->Grants() ? "No servers available."
                              : "Your servers couldn't be loaded. Open Settings to try again.";
  }
  return Shown().Detail();
}

std::string MainViewModel::PlateNews() const {
  const ServerPanel& panel = Shown();
  return panel.HasNews() ? panel.News() : "No news right now.";
}

std::string MainViewModel::Badge() const {
  const ChannelItem* channel = servers_ != nullptr ? servers_->SelectedChannel() : nullptr;
  if (channel == nullptr) return "ALPHA";
  // Upper-cased through QString so that letters outside ASCII are converted as well.
  return QString::fromStdString(channel->Text()).toUpper().toStdString();
}

std::string MainViewModel::PlayServer() const {
  const ServerItem* server = servers_ != nullptr ? servers_->SelectedServer() : nullptr;
  return server == nullptr ? std::string() : server->Server().DisplayName;
}

// --- the Play button -----------------------------------------------------------------------

bool MainViewModel::CanPlay() const { return SignedIn() && !NeedsServer() && install_ != nullptr && install_->CanPlay(); }

// The reasons follow the order of CanPlay(): sign-in, then server. An empty text doesn't mean Play
// is on, since the install model may still refuse it.
std::string MainViewModel::PlayHold() const {
  if (!SignedIn()) return "after you sign in";
  if (NeedsServer()) return servers_->PlayHold();
  return "";
}

bool MainViewModel::ShowsPlayProblem() const { return SignedIn() && install_ != nullptr && install_->HasPlayMessage(); }

std::string MainViewModel::PlayOptions() const {
  if (!HasPlayOptions()) return "";
  // Trimmed for display alone; the held options keep their blanks.
  return "launch options: " + Trimmed(launchOptions_->Held().toStdString());
}

bool MainViewModel::HasPlayOptions() const { return launchOptions_->HasHeld(); }

// --- checkout and folders ------------------------------------------------------------------

std::string MainViewModel::CheckoutBanner() const {
  if (!checkout_) return "";
  // The problem is joined with a space and no punctuation, so it has to end its own sentence: "No
  // project." gives "CHECKOUT MODE: No project. Play is off."
  if (checkout_->Problem) return "CHECKOUT MODE: " + *checkout_->Problem + " Play is off.";
  return "CHECKOUT MODE: playing " + checkout_->Checkout.value_or("") + " with " + checkout_->Godot.value_or("") +
         ". Nothing is installed or updated.";
}

// Looks at the disk on each read and nothing watches the folders, so bindings learn of a new
// folder through RefreshFolders().
bool MainViewModel::CanOpenInstall() const { return core::files::FolderAction::State(installPath_, DirectoryExists).CanOpen; }

std::string MainViewModel::InstallReason() const {
  return core::files::FolderAction::State(installPath_, DirectoryExists).Reason;
}

bool MainViewModel::CanOpenLogs() const { return core::files::FolderAction::State(paths_.Logs, DirectoryExists).CanOpen; }

std::string MainViewModel::LogsReason() const { return core::files::FolderAction::State(paths_.Logs, DirectoryExists).Reason; }

void MainViewModel::Open(const std::string& folder) {
  // Set on success as well, where the empty result clears the previous error.
  SetOpenError(starter_(folder));
  RefreshFolders();
}

std::string MainViewModel::StartFolder(const std::string& folder) {
  try {
    core::files::FolderAction::Open(core::files::FolderAction::Command(core::files::LauncherPaths::CurrentOs, folder));
    return "";
  } catch (const std::exception& error) {
    // A failure derived from std::exception becomes the sentence to show, so it doesn't escape
    // into the button's command.
    return "Couldn't open " + folder + ": " + error.what();
  }
}

void MainViewModel::RefreshFolders() { Announce({"CanOpenInstall", "InstallReason", "CanOpenLogs", "LogsReason"}); }

// --- announcing ----------------------------------------------------------------------------

void MainViewModel::Changed(std::string_view name) { Announce({name}); }

// Names go out in list order, and followers run before the next one is sent. State must therefore
// be complete before this is called.
void MainViewModel::Announce(std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    // The checkout mode is no bindable value: its followers are C++ only.
    if (name == "Checkout") {
      emit CheckoutChanged();
      PropertyChanged.Emit(std::string(name));
      continue;
    }
    // Copied into a std::string because a string_view needn't end in a null character, which the
    // const char* parameter depends on.
    PropertyAnnouncer::Announce(*this, std::string(name).c_str(), PropertyChanged);
  }
}

}  // namespace velkorand::launcher
