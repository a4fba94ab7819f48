// The whole launcher against the three local service stand-ins, under a real X server with a
// window manager, driven through its window as a person would: the demo account signs in with its
// password and authenticator code, installs the demo release of the stand-in game, presses PLAY
// (the game receives a game-server token over its pipe), the game exits and one check follows.
// Then the real launcher program starts again in the same home: it restores the remembered session,
// runs one check and ends with 0 when its window is closed. No password, code or token of the run
// reaches the launcher's logs. Both windows are drawn as on a desktop: OpenGL and the threaded
// render loop.
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/app/compose/App.h"
#include "launcher/app/compose/Program.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/logs/LauncherLog.h"
#include "tests/support/LocalServices.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestChild.h"
#include "tests/launcher/app/main/XWindows.h"
#include "tests/support/qt/GuiTestApp.h"
#include "tests/support/qt/RenderThreadProbe.h"

namespace velkorand::launcher {
namespace {

namespace fs = std::filesystem;

constexpr int Patience = 60000;

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string WindowOf(pid_t pid) { return xwindows::WindowOf(pid, Patience); }

// Asks another client's window to close, as the window manager's close button does.
void AskToClose(const std::string& window) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(connection), 0);
  const auto atom = [connection](const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  };
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(std::stoul(window, nullptr, 16));
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // Checked, so the server has taken the event before the connection goes: a request still
  // unread when its client disconnects may never be carried out.
  const xcb_void_cookie_t sent = xcb_send_event_checked(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                                                       reinterpret_cast<const char*>(&event));
  xcb_generic_error_t* error = xcb_request_check(connection, sent);
  EXPECT_EQ(error, nullptr) << "the X server refused the close: error " << (error != nullptr ? error->error_code : 0);
  std::free(error);
  xcb_disconnect(connection);
}

// Types the text into the window's focused item, one key at a time.
void Type(QWindow& window, const std::string& text) {
  for (const char c : text) QTest::keyClick(&window, c);
}

void Click(QQuickWindow& window, QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isVisible() && item->isEnabled()) << item->objectName().toStdString();
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

bool Focused(QQuickWindow& window, const char* name) {
  QQuickItem* focus = window.activeFocusItem();
  for (QQuickItem* item = focus; item != nullptr; item = item->parentItem()) {
    if (item->objectName() == QLatin1String(name)) return true;
  }
  return false;
}

// The running-game records' process ids.
std::vector<pid_t> RecordedGames(const fs::path& folder) {
  std::vector<pid_t> pids;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) pids.push_back(std::stoi(name));
  }
  return pids;
}

class EndToEndWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As on a player's desktop: OpenGL (Mesa's software one here) with the scene graph drawn on a
    // render thread of its own; the launcher started later inherits the same.
    tests::RenderThreadProbe::UseThreadedRendering();
    tests::GuiTestApp();
    unsetenv("LAUNCHER_SPIKE_EXIT");
    unsetenv("VELKORAND_LAUNCHER_FAKE_STATUS");
    unsetenv("VELKORAND_LAUNCHER_PAGE");
    // The session bus's keyring is one per user, shared with every test running beside this one
    // (and each composed launcher restores or forgets the one remembered sign-in there); this
    // launcher and its restart keep their secrets in files of the test's home instead.
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) savedBus_ = bus;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The demo release is the stand-in game itself, as the demo packs it.
    const fs::path source = home_.Root() / "source";
    fs::create_directories(source);
    fs::copy_file(STAND_IN_GAME, source / "velkorand-stand-in-game");
    services_.PackGame(source, "0.1.0");
    setenv("VELKORAND_LAUNCHER_AUTH_URL", services_.AccountOrigin().c_str(), 1);
    setenv("VELKORAND_LAUNCHER_PLATFORM_URL", services_.PlatformOrigin(0).c_str(), 1);
    // The game stays until it is told to end, so the window can be seen while it runs; it says
    // what it received in a file of the test's.
    paths_ = core::files::LauncherPaths::Current();
    fs::create_directories(paths_.Settings);
    std::ofstream(paths_.SettingsFile) << R"({"schema": 1, "launchOptions": "--stay --report=)" << report_.string() << "\"}";
  }
  void TearDown() override {
    if (savedBus_) setenv("DBUS_SESSION_BUS_ADDRESS", savedBus_->c_str(), 1);
    unsetenv("VELKORAND_LAUNCHER_AUTH_URL");
    unsetenv("VELKORAND_LAUNCHER_PLATFORM_URL");
  }

  // Every log the launcher wrote in this home, one text.
  std::string Logs() const {
    std::string text;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(paths_.Logs, error)) {
      if (entry.path().extension() == ".log") text += Read(entry.path());
    }
    return text;
  }

  tests::TempHome home_;
  tests::LocalServices services_;
  core::files::LauncherPaths paths_;
  fs::path report_ = home_.Root() / "game-report.txt";
  std::optional<std::string> savedBus_;
};

TEST_F(EndToEndWindowTest, SignInInstallPlayAndARestartThroughTheWindow) {
  std::vector<std::string> codes;
  {
    // The launcher's composition in this process, its lines through its own log as at start-up.
    auto log = core::logs::LauncherLog::Start(paths_.Logs, true, std::cout.rdbuf(), std::cerr.rdbuf());
    log->Install();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    Program program;
    auto app = std::make_unique<App>(program, engine);
    MainWindow& window = app->MainWindowFor();
    tests::RenderThreadProbe frames(window);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(frames.NextFrame());
    ASSERT_TRUE(frames.Threaded()) << "the window was not drawn by the threaded render loop";
    AccountViewModel* account = app->Model()->Account();
    ASSERT_NE(account, nullptr);

    // Sign in by keyboard: e-mail, past "Forgot password?" to the password, then the code.
    ASSERT_TRUE(QTest::qWaitFor([&] { return account->IsPassword() && Focused(window, "UsernameBox"); }, Patience));
    ASSERT_TRUE(account->RememberMe());
    Type(window, services_.Demo().Email);
    QTest::keyClick(&window, Qt::Key_Tab);
    QTest::keyClick(&window, Qt::Key_Tab);
    Type(window, services_.Demo().Password);
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return account->IsCode() && Focused(window, "CodeBox"); }, Patience))
        << account->Message().toStdString();
    codes.push_back(services_.CurrentCode());
    Type(window, codes.back());
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return account->IsSignedIn(); }, Patience)) << account->Message().toStdString();

    // The check finds nothing installed; the primary button installs the demo release.
    InstallViewModel* install = app->Model()->Install();
    ASSERT_NE(install, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return install->CanUpdate() && install->Title() == "INSTALL VELKORAND 0.1.0" && !install->Flow().IsRunning();
    }, Patience)) << install->Title().toStdString() << ": " << install->Message().toStdString();
    // The sign-in's check read the account's channel: the channel's arrival asks for no second one.
    EXPECT_EQ(services_.Downloads().Served("manifest"), 1);
    Click(window, window.Find(QStringLiteral("PrimaryButton")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return install->CanPlay(); }, Patience)) << install->Message().toStdString();
    // The pips are full and the foot says the game is up to date.
    QQuickItem* pips = window.Find(QStringLiteral("DownloadPips"));
    ASSERT_NE(pips, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pips->isVisible(); }, Patience));
    const QList<double> fills = pips->property("fills").value<QList<double>>();
    ASSERT_FALSE(fills.isEmpty());
    for (const double fill : fills) EXPECT_DOUBLE_EQ(fill, 1.0);
    QQuickItem* foot = window.Find(QStringLiteral("FootGame"));
    ASSERT_NE(foot, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return foot->isVisible(); }, Patience));
    EXPECT_NE(foot->property("text").toString().toStdString().find("Game 0.1.0 up to date"), std::string::npos)
        << foot->property("text").toString().toStdString();
    EXPECT_EQ(install->PlayCaption().toStdString(), "version 0.1.0");

    // PLAY: the game runs, its caption says so, and it received a token over its pipe.
    const fs::path running = fs::path(paths_.Settings) / "running-games";
    Click(window, window.Find(QStringLiteral("PlayButton")));
    QQuickItem* caption = window.Find(QStringLiteral("PlayCaption"));
    ASSERT_NE(caption, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return caption->property("text").toString() == "running version 0.1.0"; },
                                Patience))
        << caption->property("text").toString().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Read(report_).find("token 1: received") != std::string::npos; },
                                Patience))
        << Read(report_);
    const std::vector<pid_t> games = RecordedGames(running);
    ASSERT_EQ(games.size(), 1u);

    // The game ends: its record goes, the caption returns and one check follows.
    const int checksBefore = services_.Downloads().Served("manifest");
    ASSERT_EQ(::kill(games.front(), SIGTERM), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return RecordedGames(running).empty() && caption->property("text").toString() == "version 0.1.0" &&
             services_.Downloads().Served("manifest") > checksBefore && install->CanPlay();
    }, Patience));
    EXPECT_EQ(services_.Downloads().Served("manifest"), checksBefore + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return foot->property("text").toString().contains("up to date"); }, Patience))
        << foot->property("text").toString().toStdString() << " / " << install->Message().toStdString();

    window.close();
    app.reset();
    log->Dispose();
  }

  // The real launcher again in the same home: the remembered session comes back without a sign-in,
  // and its check reads the channel's manifest once.
  const int checksBefore = services_.Downloads().Served("manifest");
  const fs::path errors = home_.Root() / "launcher-errors.txt";
  // The sanitizer build's leak check at exit finds a few hundred bytes of the desktop libraries
  // that a closed window leaves (one from a library already unloaded, so it can't be named in a
  // suppression); the exit code must say how the launcher ended, not that.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string saved = sanitizer != nullptr ? sanitizer : "";
  setenv("ASAN_OPTIONS", (saved.empty() ? std::string("detect_leaks=0") : saved + ":detect_leaks=0").c_str(), 1);
  tests::TestChild again(LAUNCHER, {}, errors.string());
  const std::string window = WindowOf(again.Pid());
  ASSERT_FALSE(window.empty()) << "the launcher's window never reached the window manager";
  // (Its console is read as it goes, so the program never waits on a full pipe.)
  std::string console;
  const auto readUntil = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Patience);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      if (const std::optional<std::string> line = again.ReadLine(std::chrono::milliseconds(200))) console += *line + "\n";
    }
    return done();
  };
  ASSERT_TRUE(readUntil([&] { return services_.Downloads().Served("manifest") > checksBefore; })) << console;
  // A second check would follow the first at once: give it the time to show before closing.
  const auto quiet = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  (void)readUntil([&] { return std::chrono::steady_clock::now() >= quiet; });
  AskToClose(window);
  const std::optional<int> exit = again.WaitFor(std::chrono::milliseconds(Patience));
  if (sanitizer != nullptr) setenv("ASAN_OPTIONS", saved.c_str(), 1); else unsetenv("ASAN_OPTIONS");
  ASSERT_TRUE(exit.has_value()) << "the launcher kept running after its window was closed\n" << console << Read(errors);
  EXPECT_EQ(*exit, 0) << console << Read(errors);
  EXPECT_EQ(services_.Downloads().Served("manifest"), checksBefore + 1);

  // Nothing secret of the run in the launcher's logs: the password, the authenticator secret and
  // codes, and no token (every token the services hand out is a signed JWT or longer).
  const std::string logged = Logs();
  EXPECT_NE(logged.find("[ACCOUNT]"), std::string::npos) << "the launcher's requests were logged";
  const std::vector<std::string> secrets{services_.Demo().Password, services_.Demo().TotpSecret};
  for (const std::string& secret : secrets) {
    EXPECT_EQ(logged.find(secret), std::string::npos) << "a secret of " << secret.size() << " characters is logged";
  }
  for (const std::string& code : codes) {
    EXPECT_FALSE(std::regex_search(logged, std::regex("(^|[^0-9.:,])" + code + "([^0-9]|$)"))) << "a code is logged";
  }
  EXPECT_FALSE(std::regex_search(logged, std::regex("eyJ[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}")))
      << "a token is logged";
  const std::string report = Read(report_);
  EXPECT_TRUE(report.find("platform " + services_.PlatformOrigin(0)) != std::string::npos ||
              report.find("platform " + services_.PlatformOrigin(1)) != std::string::npos)
      << report;
}

}  // namespace
}  // namespace velkorand::launcher
