// The whole window as the application composes it, on a private session bus whose Secret Service
// is slow to start (a stand-in that the bus starts for the account side's probe and that never
// takes the name): the window draws its first frame while the keyring still hasn't answered, and
// the remembered sign-in is looked for once the store is known. A binary of its own: GLib keeps
// the first session bus a process connects to.
#include <gtest/gtest.h>

#include <QImage>
#include <QQmlEngine>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/app/compose/App.h"
#include "launcher/app/compose/Program.h"
#include "launcher/core/account/SecretStores.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/logs/LauncherLog.h"
#include "tests/support/Need.h"
#include "tests/support/SlowKeyringBus.h"
#include "tests/support/TempHome.h"
#include "tests/support/qt/GuiTestApp.h"

namespace velkorand::launcher {
namespace {

constexpr int Patience = 60000;

// Every log the launcher wrote in `folder` so far, one text (each line reaches the file whole).
std::string Logs(const std::filesystem::path& folder) {
  std::string text;
  std::error_code error;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".log") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    text += read.str();
  }
  return text;
}

// How many colours a picture holds, up to `enough`: a drawn window has many, an empty one one.
int Colours(const QImage& image, int enough) {
  std::vector<QRgb> seen;
  for (int y = 0; y < image.height(); y += 7) {
    for (int x = 0; x < image.width(); x += 7) {
      const QRgb pixel = image.pixel(x, y);
      if (std::find(seen.begin(), seen.end(), pixel) == seen.end()) seen.push_back(pixel);
      if (static_cast<int>(seen.size()) >= enough) return enough;
    }
  }
  return static_cast<int>(seen.size());
}

TEST(SlowKeyringWindowTest, TheFirstFrameIsDrawnWhileTheSecretServiceHasNotAnswered) {
  VELKORAND_NEED(tests::SlowKeyringBus::Daemon(), "dbus-daemon is not installed, so there is no private session bus");
  tests::TempHome home;
  tests::SlowKeyringBus bus(home.Root() / "bus");
  ASSERT_FALSE(bus.Address().empty());
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
  tests::GuiTestApp();
  setenv("VELKORAND_LAUNCHER_FAKE_STATUS", "up", 1);
  setenv("VELKORAND_LAUNCHER_PAGE", "play", 1);
  // The launcher's lines through its own log, as at start-up, so the test can read what it said when.
  const core::files::LauncherPaths paths = core::files::LauncherPaths::Current();
  auto log = core::logs::LauncherLog::Start(paths.Logs, true, std::cout.rdbuf(), std::cerr.rdbuf());
  log->Install();
  const std::string fallback(core::account::SecretStores::FallbackLine);
  {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    Program program;
    App app(program, engine);
    MainWindow& window = app.MainWindowFor();
    AccountViewModel* account = app.Model()->Account();
    ASSERT_NE(account, nullptr);
    bool drawn = false;
    bool restoringWhenDrawn = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
      if (drawn) return;
      drawn = true;
      restoringWhenDrawn = account->IsRestoring();
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn; }, Patience)) << "no frame was drawn";
    EXPECT_TRUE(restoringWhenDrawn) << "the sign-in's restore ended before the store was known";

    // The probe reached the bus, which started the stand-in for it, and the stand-in has not
    // answered: the frame didn't wait for it.
    ASSERT_TRUE(bus.Started().has_value()) << "the account side never asked for the Secret Service";
    EXPECT_TRUE(bus.StandInRuns());
    // Nor had the probe ended some other way (a reply time-out) before the window was drawn: the
    // store is not chosen yet.
    EXPECT_EQ(Logs(paths.Logs).find(fallback), std::string::npos);
    const QImage frame = window.grabWindow();
    frame.save(QStringLiteral("slow-keyring-first-frame.png"));
    EXPECT_GE(Colours(frame, 16), 16) << "the first frame shows an empty window";
    EXPECT_TRUE(account->IsRestoring());

    // No Secret Service after all: the file store is chosen and the restore ends (nothing kept).
    bus.KillStandIn();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !account->IsRestoring(); }, Patience));
    EXPECT_FALSE(account->IsSignedIn());
    EXPECT_NE(Logs(paths.Logs).find(fallback), std::string::npos);
  }
  log->Dispose();
  unsetenv("VELKORAND_LAUNCHER_FAKE_STATUS");
  unsetenv("VELKORAND_LAUNCHER_PAGE");
}

}  // namespace
}  // namespace velkorand::launcher
