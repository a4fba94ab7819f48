// The whole window as the application composes it, against the local service stand-ins, closed
// while every kind of work the window starts is under way: an install run fetching the release,
// a read of the grants, the status readings, a save of the picks and a save of the launch
// options. The three reads are held in flight by the stand-ins until their client gives up.
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/app/compose/App.h"
#include "launcher/app/compose/Program.h"
#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/SecretSessionStore.h"
#include "launcher/core/account/SessionKeeper.h"
#include "launcher/core/account/SessionStores.h"
#include "launcher/core/account/UnixFileSecret.h"
#include "launcher/core/base/BuildConfig.h"
#include "launcher/core/base/WorkGroup.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/files/SettingsStore.h"
#include "launcher/core/logs/LauncherLog.h"
#include "tests/support/LocalServices.h"
#include "tests/support/TempHome.h"
#include "tests/support/qt/GuiTestApp.h"

namespace velkorand::launcher {
namespace {

namespace fs = std::filesystem;
using tools::ServerRequest;

constexpr int Patience = 60000;
constexpr std::chrono::milliseconds kPatience{Patience};

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class AppCloseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tests::GuiTestApp();
    unsetenv("VELKORAND_LAUNCHER_FAKE_STATUS");
    unsetenv("VELKORAND_LAUNCHER_PAGE");
    // The remembered sign-in is kept in a file of the test's home, not in the keyring of the
    // session bus that every test beside this one shares.
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) savedBus_ = bus;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const fs::path game = home_.Root() / "game";
    fs::create_directories(game);
    std::ofstream(game / "velkorand-stand-in-game") << "#!/bin/sh\nexit 0\n";
    std::ofstream(game / "world.pak") << std::string(256 * 1024, 'w');
    services_.PackGame(game, "0.1.0");
    setenv("VELKORAND_LAUNCHER_AUTH_URL", services_.AccountOrigin().c_str(), 1);
    setenv("VELKORAND_LAUNCHER_PLATFORM_URL", services_.PlatformOrigin(0).c_str(), 1);
    paths_ = core::files::LauncherPaths::Current();
    fs::create_directories(paths_.Settings);
  }
  void TearDown() override {
    services_.Holds().ReleaseAll();
    if (savedBus_) setenv("DBUS_SESSION_BUS_ADDRESS", savedBus_->c_str(), 1);
    unsetenv("VELKORAND_LAUNCHER_AUTH_URL");
    unsetenv("VELKORAND_LAUNCHER_PLATFORM_URL");
  }

  // The demo account signed in on an earlier run, remembered where the launcher looks for it.
  void RememberDemoSignIn() {
    tests::LogLines lines;
    auto client = std::make_shared<core::account::AccountClient>(services_.AccountHandler(), services_.AccountOrigin(),
                                                                 core::base::LauncherBuild, lines.Sink(),
                                                                 services_.Clock().Function());
    core::account::SessionKeeper keeper(
        client,
        std::make_shared<core::account::SecretSessionStore>(
            std::make_shared<core::account::UnixFileSecret>(paths_.Settings, core::account::SessionStores::Item)),
        services_.Clock().Function());
    ASSERT_EQ(keeper.AdoptAsync(services_.SignInDemo(*client), services_.Demo().Username, true, {}),
              core::account::KeeperOutcome::SignedIn());
  }

  // What the launcher's last run logged (each start moves the run before to a file of its own).
  std::string Logged() const { return Read(fs::path(paths_.Logs) / "launcher.log"); }

  tests::TempHome home_;
  tests::LocalServices services_;
  core::files::LauncherPaths paths_;
  std::optional<std::string> savedBus_;
};

// Closing the window while work is under way: the close cancels the reads it started, every
// worker has ended before the application lets go of what they use, and the saves made just
// before the close are on disk afterwards.
TEST_F(AppCloseTest, ClosingWithEveryKindOfWorkUnderWayEndsEveryWorkerAndKeepsTheSaves) {
  RememberDemoSignIn();
  tests::RequestHold& holds = services_.Holds();
  holds.Hold("status", [](const ServerRequest& request) { return request.Path == "/api/v1/status"; });
  holds.Hold("release", [](const ServerRequest& request) { return request.Path.rfind("/v1/blobs/", 0) == 0; });

  auto log = core::logs::LauncherLog::Start(paths_.Logs, true, std::cout.rdbuf(), std::cerr.rdbuf());
  log->Install();
  core::base::WorkGroup work;
  {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    Program program;
    App app(program, engine);
    work = app.Work();
    MainWindow& window = app.MainWindowFor();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    AccountViewModel* account = app.Model()->Account();
    ServersViewModel* servers = app.Model()->Servers();
    InstallViewModel* install = app.Model()->Install();
    ASSERT_NE(install, nullptr);

    // The remembered session comes back, its grants are read and the check finds the release.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return account->IsSignedIn() && servers->HasGrants() && install->CanUpdate() && !install->Flow().IsRunning();
    }, Patience)) << install->Title().toStdString() << ": " << install->Message().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return holds.Holding("status") >= 1; }, Patience)) << "no status reading";

    // The install run fetches the release and stays at its first blob.
    (void)install->Flow().PrimaryAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return holds.Holding("release") >= 1 && install->Flow().IsRunning(); },
                                Patience));

    // A second read of the grants, held too.
    holds.Hold("grants", [](const ServerRequest& request) {
      return request.Method == "GET" && request.Path == "/api/v1/account/me";
    });
    (void)servers->ReadAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return holds.Holding("grants") >= 1; }, Patience));

    // Just before the close: another server picked, and new launch options saved.
    int picked = -1;
    for (std::size_t i = 0; i < servers->ServerRows().size(); ++i) {
      if (servers->ServerRows()[i]->Server().Id == "na-1") picked = static_cast<int>(i);
    }
    ASSERT_GE(picked, 0);
    servers->pickServer(picked);
    ASSERT_EQ(servers->PickedServer(), std::optional<std::string>("na-1"));
    LaunchOptionsViewModel* options = app.Model()->LaunchOptions();
    options->SetText(QStringLiteral("--windowed --fps 30"));
    (void)options->SaveAsync();
    EXPECT_GT(work.Running(), 0u);

    window.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, Patience));
  }
  log->Dispose();

  // Every worker ended inside the close, none was left behind.
  EXPECT_TRUE(work.Closed());
  EXPECT_EQ(work.Running(), 0u);
  const std::string logged = Logged();
  EXPECT_EQ(logged.find("left behind"), std::string::npos) << logged;
  // The reads ended because the close cancelled them, not because the services answered.
  EXPECT_TRUE(holds.WaitUntilGivenUp("release", 1, kPatience));
  EXPECT_TRUE(holds.WaitUntilGivenUp("grants", 1, kPatience));
  EXPECT_TRUE(holds.WaitUntilGivenUp("status", 1, kPatience));
  // Both saves reached the disk.
  const core::files::LoadedSettings saved = core::files::SettingsStore(paths_.SettingsFile).Load();
  EXPECT_EQ(saved.Settings.LaunchOptions, "--windowed --fps 30");
  EXPECT_EQ(saved.Settings.Server, "na-1");
}

// Closing the window while one request of the account side is held by the service: the close
// ends that request, no worker is left behind, and the remembered sign-in stays remembered.
TEST_F(AppCloseTest, ClosingEndsTheAccountSidesRequestsUnderWay) {
  struct Case {
    const char* Name;
    const char* Method;
    const char* Path;
    bool SignedInFirst;  // else the request is the restore's own, held from the start
    std::function<void(App& app, tests::LocalServices& services)> Start;
  };
  const std::vector<Case> cases{
      {"restoring the sign-in", "POST", "/api/v1/auth/account/refresh", false, {}},
      {"redeeming a grant code", "POST", "/api/v1/account/grant-codes/redeem", true,
       [](App& app, tests::LocalServices& services) {
         GrantCodeViewModel* entry = app.Model()->GrantCode();
         entry->SetCode(services.Demo().GrantCode);
         (void)entry->RedeemAsync();
       }},
      {"loading the devices page", "GET", "/api/v1/account/devices", true,
       [](App& app, tests::LocalServices&) { app.Model()->Devices()->Showing(true); }},
  };
  RememberDemoSignIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    tests::RequestHold& holds = services_.Holds();
    const auto held = [&c](const ServerRequest& request) { return request.Method == c.Method && request.Path == c.Path; };
    if (!c.SignedInFirst) holds.Hold(c.Name, held);

    auto log = core::logs::LauncherLog::Start(paths_.Logs, true, std::cout.rdbuf(), std::cerr.rdbuf());
    log->Install();
    core::base::WorkGroup work;
    {
      QQmlEngine engine;
      engine.addImportPath(QStringLiteral("qrc:/"));
      Program program;
      App app(program, engine);
      work = app.Work();
      MainWindow& window = app.MainWindowFor();
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      if (c.SignedInFirst) {
        AccountViewModel* account = app.Model()->Account();
        ASSERT_TRUE(QTest::qWaitFor([&] { return account->IsSignedIn() && app.Model()->Servers()->HasGrants(); },
                                    Patience));
        holds.Hold(c.Name, held);
        c.Start(app, services_);
      }
      ASSERT_TRUE(QTest::qWaitFor([&] { return holds.Holding(c.Name) >= 1; }, Patience));
      window.close();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, Patience));
    }
    log->Dispose();

    EXPECT_EQ(work.Running(), 0u);
    const std::string logged = Logged();
    EXPECT_EQ(logged.find("left behind"), std::string::npos) << logged;
    EXPECT_TRUE(holds.WaitUntilGivenUp(c.Name, 1, kPatience));
    holds.Release(c.Name);
    // A request cut short by the close forgets nothing.
    EXPECT_TRUE(fs::exists(fs::path(paths_.Settings) / core::account::SessionStores::Item.UnixFile));
  }
}

}  // namespace
}  // namespace velkorand::launcher
