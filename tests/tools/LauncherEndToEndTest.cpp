// The launcher's core end to end against the three local stand-ins, without a window: the demo
// account signs in with its password and authenticator code, its grants name the local downloads
// service and game servers, the install panel installs the packed stand-in game through the game
// installer, PLAY starts it through the game runner, and the game receives a game-server token
// over its pipe. Every launcher-side log line goes through the launcher's own log, which holds no
// password or token of the run afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/GrantsReader.h"
#include "launcher/core/account/SecretSessionStore.h"
#include "launcher/core/account/SessionKeeper.h"
#include "launcher/core/account/SessionStores.h"
#include "launcher/core/account/KeptGrants.h"
#include "launcher/core/account/UnixFileSecret.h"
#include "launcher/core/files/Durable.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/files/SettingsStore.h"
#include "launcher/core/instance/InstanceLock.h"
#include "launcher/core/install/InstallFlow.h"
#include "launcher/core/launch/GameRunner.h"
#include "launcher/core/launch/PlayFlow.h"
#include "launcher/core/logs/LauncherLog.h"
#include "launcher/core/net/AccountHttp.h"
#include "launcher/core/updates/AccountDownloadCredential.h"
#include "launcher/core/updates/BuiltInKeys.h"
#include "launcher/core/updates/ChannelSources.h"
#include "launcher/core/updates/GameInstaller.h"
#include "launcher/core/updates/ManifestAcceptance.h"
#include "launcher/core/updates/SequenceStore.h"
#include "tests/support/LocalServices.h"
#include "tests/support/ManualInvoker.h"
#include "tests/support/TempHome.h"

namespace velkorand::tools {
namespace {

namespace fs = std::filesystem;
using namespace launcher::core;
using install::InstallFlow;
using install::InstallState;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LauncherEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The release is the stand-in game itself, as the demo packs it.
    fs::create_directories(source_);
    fs::copy_file(STAND_IN_GAME, source_ / "velkorand-stand-in-game");
    services_.PackGame(source_, "0.1.0");
    BeforeStart();
    // As a launcher starts: the single-instance lock in the settings folder, then the log.
    const instance::LockAttempt lock = instance::InstanceLock::TryTake(settings_.string());
    ASSERT_EQ(lock.Outcome, instance::LockOutcome::Taken) << lock.Error.value_or("");
    lock_ = lock.Lock;
    log_ = logs::LauncherLog::Start(logs_.string(), true, nullptr, nullptr);
  }
  // What a variant of the test changes before the launcher's part starts.
  virtual void BeforeStart() {}

  void TearDown() override {
    // The flow's workers reach the UI thread until they end: stop them while it still runs.
    if (flow_) {
      const std::shared_future<bool> stopped = flow_->StopAllAsync();
      EXPECT_TRUE(ui_->RunUntil([&] { return stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                               std::chrono::seconds(30)));
    }
    if (runner_) {
      EXPECT_TRUE(runner_->Watch().WaitFor(std::chrono::seconds(20)));
    }
    if (log_) log_->Dispose();
    lock_.reset();
  }

  // Every launcher-side component logs through the launcher's log.
  std::function<void(std::string_view)> Log() {
    return [log = log_](std::string_view line) { log->Out().WriteLine(line); };
  }

  static std::string Platform() {
    return updates::ManifestAcceptance::PlatformId(2, updates::ManifestAcceptance::OsArchitecture())
        .value_or("linux-x64");
  }

  // One player's session: sign in (remembered or not), choose the channel, install, play, and,
  // when asked, sign out at the end. Checks what the player sees on the way and that no secret
  // reached the launcher's log.
  void Session(bool remember, bool signOut);

  std::shared_ptr<tests::ManualInvoker> ui_ = std::make_shared<tests::ManualInvoker>();
  tests::TempHome home_;
  tests::LocalServices services_;
  fs::path source_ = home_.Root() / "source";
  // The launcher's own folders of this home, as it finds them (the services have a home of their own).
  files::LauncherPaths paths_ = files::LauncherPaths::Resolve(
      2, home_.Home().string(), "", [this](std::string_view name) -> std::optional<std::string> {
        if (name == "XDG_CONFIG_HOME") return home_.ConfigHome().string();
        if (name == "XDG_DATA_HOME") return home_.DataHome().string();
        if (name == "XDG_STATE_HOME") return home_.StateHome().string();
        return std::nullopt;
      });
  fs::path settings_ = paths_.Settings;
  fs::path logs_ = paths_.Logs;
  fs::path game_ = paths_.DefaultDataRoot;
  fs::path report_ = home_.Root() / "game-report.txt";
  std::shared_ptr<instance::InstanceLock> lock_;
  std::shared_ptr<logs::LauncherLog> log_;
  std::shared_ptr<launch::GameRunner> runner_;
  std::shared_ptr<InstallFlow> flow_;
};

void LauncherEndToEndTest::Session(bool remember, bool signOut) {
  account::TokenLife::MonoClock mono = [this] { return services_.Clock().Now().time_since_epoch(); };
  auto client = std::make_shared<account::AccountClient>(net::AccountHttp::Handler(Log(), "ACCOUNT"),
                                                         services_.AccountOrigin(), 38, Log(),
                                                         services_.Clock().Function());
  auto keeper = std::make_shared<account::SessionKeeper>(
      client, account::SessionStores::For(2, paths_, [] { return false; }, Log()), services_.Clock().Function(), mono);

  // Password, then the authenticator code.
  const account::LoginAnswer login = services_.SignInDemo(*client);
  ASSERT_EQ(keeper->AdoptAsync(login, services_.Demo().Email, remember, {}).State, account::KeeperState::SignedIn);

  // The grants point at the local downloads service and game servers.
  const account::GrantsReading reading = account::GrantsReader(client, keeper).ReadAsync({});
  ASSERT_TRUE(reading.Grants) << reading.Problem;
  ASSERT_FALSE(reading.Grants->Channels.empty());
  ASSERT_FALSE(reading.Grants->Servers.empty());
  account::GrantedChannel channel = reading.Grants->Channels.front();
  for (const account::GrantedChannel& granted : reading.Grants->Channels) {
    if (reading.Grants->DefaultChannel == granted.Channel) channel = granted;
  }
  EXPECT_EQ(channel.DownloadsOrigin, services_.DownloadsOrigin());
  const account::GrantedServer server = reading.Grants->Servers.front();
  // The picker keeps the grants and the player's choice, as the window's wiring does.
  const account::KeptGrants kept(files::LauncherPaths::Join('/', paths_.Settings, {account::KeptGrants::FileName}),
                                 files::Durable::OwnerOnly());
  EXPECT_EQ(kept.Save(services_.AccountOrigin(), *reading.Grants), "");
  const files::SettingsStore settingsStore(paths_.SettingsFile);
  files::LoadedSettings loadedSettings = settingsStore.Load();
  loadedSettings.Settings.Channel = account::Channels::Id(channel.Channel);
  loadedSettings.Settings.Server = server.Id;
  settingsStore.Save(loadedSettings);

  // The install machinery as the wiring builds it, over the selected channel.
  auto credential = std::make_shared<updates::AccountDownloadCredential>(keeper, client, services_.Clock().Function(),
                                                                         mono);
  updates::ChannelSources sources(
      [channel] { return std::optional<account::GrantedChannel>(channel); }, credential,
      updates::ChannelSources::DefaultFactory(net::AccountHttp::DownloadsHandler(Log()), Log()),
      updates::ChannelRefusal{[channel](std::stop_token) {
                                return updates::Reselection{channel, [](account::Channel, std::stop_token) {}};
                              },
                              [](account::Channel) { return false; }});

  std::mutex tokensMutex;
  std::vector<std::string> gameTokens;
  launch::LaunchSettings settings;
  settings.Platform = Platform();
  settings.Target = [&]() -> std::optional<launch::LaunchTarget> {
    return launch::LaunchTarget{server.PlatformOrigin, [&, id = server.Id](bool refused,
                                                                           const std::optional<std::string>& jti,
                                                                           std::stop_token stop) {
                                  account::GameToken token = keeper->ServerTokenAsync(id, refused, jti, stop);
                                  std::lock_guard lock(tokensMutex);
                                  if (token.Token) gameTokens.push_back(*token.Token);
                                  return token;
                                }};
  };
  settings.Options = [this] { return std::optional<std::string>("--report=" + report_.string()); };
  runner_ = std::make_shared<launch::GameRunner>(updates::GameRoot(game_.string()), settings, Log(),
                                                 (settings_ / "running-games").string());

  auto installer = std::make_shared<updates::GameInstaller>(
      updates::GameRoot(game_.string()), [&sources] { return sources.Current(); },
      std::make_shared<updates::SequenceStore>(settings_.string()),
      updates::InstallOptions{Platform(), 38, updates::BuiltInKeys::Release()}, services_.Clock().Function(),
      [runner = runner_](const std::string& folder) { return runner->InUse(folder); });

  tests::ManualInvoker& ui = *ui_;
  auto flow = flow_ = InstallFlow::Create(
      installer, std::nullopt, [] { return std::chrono::steady_clock::now(); }, ui_,
      [credential] { return std::optional<updates::DownloadTokenProblem>(credential->Problem()); });
  std::vector<updates::RunEnd> ends;
  flow->SetHandoff([&](const updates::RunEnd& end) { ends.push_back(end); });
  auto play = launch::PlayFlow::Create(runner_, flow, ui_, std::nullopt);

  const base::Job check = flow->CheckAsync();
  ASSERT_TRUE(ui.RunUntil([&] { return check.Done(); }, std::chrono::seconds(60)));
  ASSERT_EQ(flow->State(), InstallState::NotInstalled) << flow->Message();
  EXPECT_EQ(flow->Title(), "INSTALL VELKORAND 0.1.0");
  EXPECT_FALSE(play->CanPlay());

  const base::Job installing = flow->PrimaryAsync();
  ASSERT_TRUE(ui.RunUntil([&] { return installing.Done(); }, std::chrono::seconds(120)));
  ASSERT_EQ(flow->State(), InstallState::UpToDate) << flow->Message();
  EXPECT_EQ(flow->Title(), "VELKORAND 0.1.0");
  EXPECT_TRUE(flow->Completed());
  EXPECT_EQ(play->Caption(), "version 0.1.0");
  ASSERT_TRUE(play->CanPlay());

  // PLAY: the game asks for a token over its pipe and exits; a check follows its exit.
  play->Play();
  EXPECT_EQ(play->Message(), "");
  ASSERT_TRUE(ui.RunUntil([&] { return !runner_->Active() && ends.size() == 3 && !flow->Busy(); },
                          std::chrono::seconds(60)));
  EXPECT_EQ(ends.back().Run, updates::RunKind::Check);
  EXPECT_EQ(flow->State(), InstallState::UpToDate);

  const std::string report = Read(report_);
  EXPECT_NE(report.find("hello "), std::string::npos) << report;
  EXPECT_NE(report.find("platform " + server.PlatformOrigin), std::string::npos) << report;
  EXPECT_NE(report.find("token 1: received, length "), std::string::npos) << report;
  {
    std::lock_guard lock(tokensMutex);
    ASSERT_EQ(gameTokens.size(), 1u);
    EXPECT_EQ(report.find(gameTokens.front()), std::string::npos) << "the game never prints its token";
  }

  // No secret of the run reached the launcher's log.
  std::vector<std::string> secrets{services_.Demo().Password, login.Token, login.RefreshToken};
  if (const auto access = keeper->AccessTokenAsync({}).second) secrets.push_back(*access);
  if (const auto download = credential->GetAsync(channel.DownloadsOrigin, std::nullopt, {})) {
    secrets.push_back(download->substr(download->find(' ') + 1));
  }
  secrets.insert(secrets.end(), gameTokens.begin(), gameTokens.end());
  log_->Dispose();
  const std::string logged = Read(logs_ / "launcher.log");
  EXPECT_NE(logged.find("[ACCOUNT]"), std::string::npos) << "the launcher's requests were logged";
  for (const std::string& secret : secrets) {
    ASSERT_GE(secret.size(), 8u);
    EXPECT_EQ(logged.find(secret), std::string::npos) << "a secret of " << secret.size() << " characters is logged";
  }

  const fs::path secret = settings_ / account::SessionStores::Item.UnixFile;
  EXPECT_EQ(fs::exists(secret), remember);
  // Whatever the umask, only this user may read the remembered sign-in.
  if (remember) {
    EXPECT_EQ(tests::ModeOf(secret), 0600u);
  }
  if (signOut) {
    keeper->SignOutAsync({}, true);
    EXPECT_FALSE(fs::exists(settings_ / account::SessionStores::Item.UnixFile));
  }
}

TEST_F(LauncherEndToEndTest, SignInInstallAndPlayHandTheGameATokenWithoutLoggingASecret) { Session(false, false); }

// The same session under umask 000, which would leave every folder and file of the launcher's
// writable by every local user: each gets its own mode all the same.
class LauncherEndToEndUmaskTest : public LauncherEndToEndTest {
 protected:
  void BeforeStart() override { saved_ = ::umask(0); }
  void TearDown() override {
    LauncherEndToEndTest::TearDown();
    ::umask(saved_);
  }
  mode_t saved_ = 022;
};

TEST_F(LauncherEndToEndUmaskTest, EveryFolderAndFileOfASessionHasItsOwnModeWhateverTheUmask) {
  Session(true, true);
  EXPECT_EQ(tests::ModeOf(settings_ / account::KeptGrants::FileName), 0600u);

  // Everything below the home folder is the launcher's: the test's own files lie beside it.
  std::vector<std::string> walked;
  for (auto it = fs::recursive_directory_iterator(home_.Home()); it != fs::recursive_directory_iterator(); ++it) {
    const unsigned mode = tests::ModeOf(it->path());
    walked.push_back(it->path().string());
    EXPECT_EQ(mode & 022u, 0u) << it->path() << " is writable by others: " << std::oct << mode;
  }
  for (const fs::path& folder : {settings_, logs_}) {
    EXPECT_EQ(tests::ModeOf(folder), 0700u) << folder;
  }
  EXPECT_EQ(tests::ModeOf(settings_ / "settings.json"), 0644u);
  EXPECT_EQ(tests::ModeOf(settings_ / "manifest-sequence.json"), 0644u);
  EXPECT_EQ(tests::ModeOf(logs_ / "launcher.log"), 0644u);
  EXPECT_EQ(tests::ModeOf(game_ / "current"), 0644u);
  EXPECT_EQ(tests::ModeOf(game_ / "manifests/0.1.0.json"), 0644u);
  for (const fs::path& folder : {game_, game_ / "versions", game_ / "versions/0.1.0", game_ / "manifests"}) {
    EXPECT_EQ(tests::ModeOf(folder), 0755u) << folder;
  }
  EXPECT_TRUE(fs::is_directory(settings_ / "running-games"));
  EXPECT_EQ(tests::ModeOf(settings_ / "running-games"), 0700u);
  EXPECT_GT(walked.size(), 10u);
}

}  // namespace
}  // namespace velkorand::tools
