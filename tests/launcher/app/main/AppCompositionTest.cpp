// The whole window as the application composes it, in a temporary home with the fake status
// source: every side model joined, the start page from the developer switch.
#include <gtest/gtest.h>

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "launcher/app/compose/App.h"
#include "launcher/app/compose/Program.h"
#include "launcher/core/base/WorkGroup.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/files/SettingsStore.h"
#include "tests/support/TempHome.h"
#include "tests/support/qt/GuiTestApp.h"

namespace velkorand::launcher {
namespace {

class AppCompositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tests::GuiTestApp();
    setenv("VELKORAND_LAUNCHER_FAKE_STATUS", "up", 1);
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
  }
  void TearDown() override {
    unsetenv("VELKORAND_LAUNCHER_FAKE_STATUS");
    unsetenv("VELKORAND_LAUNCHER_PAGE");
  }

  tests::TempHome home_;
  std::unique_ptr<QQmlEngine> engine_;
};

TEST_F(AppCompositionTest, TheWindowOpensOnThePageTheSwitchNamesWithItsHostShown) {
  struct Case {
    const char* Page;
    const char* Host;  // the host shown, or null for the Play page
  };
  for (const Case c : {Case{"setup", "SetupPage"}, Case{"logs", "LogsPage"}, Case{"legal", "LicencesView"},
                       Case{"play", nullptr}}) {
    SCOPED_TRACE(c.Page);
    setenv("VELKORAND_LAUNCHER_PAGE", c.Page, 1);
    Program program;
    App app(program, *engine_);
    MainWindow& window = app.MainWindowFor();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    window.grabWindow().save(QStringLiteral("composed-%1.png").arg(QString::fromLatin1(c.Page)));
    for (const char* host : {"SetupPage", "LogsPage", "LicencesView"}) {
      QQuickItem* item = window.Find(QString::fromLatin1(host));
      if (item == nullptr) continue;  // a host without a name of its own
      EXPECT_EQ(item->isVisible(), c.Host != nullptr && std::string(host) == c.Host) << host;
    }
    if (c.Host != nullptr) {
      EXPECT_NE(window.Find(QString::fromLatin1(c.Host)), nullptr) << c.Host;
    }
    // The rail shows the current page; this launcher isn't an installed build, so nothing to uninstall.
    EXPECT_EQ(app.Model()->Uninstall(), nullptr);
    EXPECT_NE(app.Model()->Install(), nullptr);
  }
}

// Closing the window while work is under way: the application ends every worker it started
// before it is gone, and a save made just before the close is on disk afterwards.
TEST_F(AppCompositionTest, ClosingWithWorkUnderWayEndsEveryWorkerAndKeepsTheSaves) {
  setenv("VELKORAND_LAUNCHER_PAGE", "setup", 1);
  core::base::WorkGroup work;
  std::string settingsFile;
  {
    Program program;
    App app(program, *engine_);
    work = app.Work();
    MainWindow& window = app.MainWindowFor();
    window.show();
    settingsFile = core::files::LauncherPaths::Current().SettingsFile;
    // A worker that ends only when asked to stays under way until the close asks it.
    auto asked = std::make_shared<std::atomic<bool>>(false);
    work.Start("a worker that waits for its stop", [asked](const std::stop_token& stop) {
      std::mutex mutex;
      std::condition_variable_any woken;
      std::unique_lock lock(mutex);
      woken.wait(lock, stop, [] { return false; });
      *asked = true;
    });
    LaunchOptionsViewModel* options = app.Model()->LaunchOptions();
    options->SetText(QStringLiteral("--windowed --fps 30"));
    (void)options->SaveAsync();
    EXPECT_GT(work.Running(), 0u);
  }
  EXPECT_TRUE(work.Closed());
  EXPECT_EQ(work.Running(), 0u);
  const core::files::LoadedSettings saved = core::files::SettingsStore(settingsFile).Load();
  EXPECT_EQ(saved.Settings.LaunchOptions, "--windowed --fps 30");
}

// Pages out of sight hold panels that are never drawn; none of them may keep asking for frames.
// A still window draws only for the text cursor's blink (twice a second) and the status reading.
TEST_F(AppCompositionTest, AStillWindowDrawsAlmostNothing) {
  for (const char* page : {"play", "setup"}) {
    SCOPED_TRACE(page);
    setenv("VELKORAND_LAUNCHER_PAGE", page, 1);
    Program program;
    App app(program, *engine_);
    MainWindow& window = app.MainWindowFor();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int frames = 0;
    QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [&frames] { ++frames; });
    // The start (the first reading, the restore's end) draws what it draws, later on a loaded
    // machine; a still window then has a quiet second soon, and one that draws every frame (as a
    // hidden item asking for frames did) never has one.
    for (int second = 0; second < 30; ++second) {
      frames = 0;
      QTest::qWait(1000);
      if (second >= 1 && frames <= 5) break;
    }
    EXPECT_LE(frames, 5);
  }
}

// The server card's players count (once the first reading shows it) and the foot's install path
// name themselves under the pointer, in the wide and the narrow layout under either chrome, with
// the tip inside the window though the foot sits on its bottom edge.
TEST_F(AppCompositionTest, ThePlayersCountAndTheFootsInstallPathShowTheirToolTips) {
  setenv("VELKORAND_LAUNCHER_PAGE", "play", 1);
  struct Case {
    int Width;
    MainWindow::Chrome Chrome;
  };
  struct Tip {
    const char* Element;
    const char* Name;
    QString Text;
  };
  const std::vector<Tip> tips = {
      {"InstallPathText", "InstallPathTip", QStringLiteral("Where the game is installed")},
      {"ServerPlayers", "ServerPlayersTip", QStringLiteral("Players online")},
  };
  for (const Case c : {Case{1180, MainWindow::Chrome::Native}, Case{1180, MainWindow::Chrome::Own},
                       Case{800, MainWindow::Chrome::Native}, Case{800, MainWindow::Chrome::Own}}) {
    SCOPED_TRACE(std::to_string(c.Width) + (c.Chrome == MainWindow::Chrome::Own ? ", own chrome" : ", native chrome"));
    Program program;
    App app(program, *engine_);
    MainWindow& window = app.MainWindowFor();
    window.UseChrome(c.Chrome);
    window.resize(c.Width, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Place(c.Width);
    for (const Tip& t : tips) {
      SCOPED_TRACE(t.Element);
      QQuickItem* element = nullptr;
      ASSERT_TRUE(QTest::qWaitFor([&] {
        element = window.Find(QString::fromLatin1(t.Element));
        return window.width() == c.Width && element != nullptr && element->isVisible() && element->width() > 0;
      }));
      QObject* tip = element->findChild<QObject*>(QString::fromLatin1(t.Name));
      ASSERT_NE(tip, nullptr);
      EXPECT_FALSE(tip->property("opened").toBool());
      const QRectF rect = element->mapRectToScene(QRectF(0, 0, element->width(), element->height()));
      QTest::mouseMove(&window, rect.center().toPoint());
      const bool opened = QTest::qWaitFor([&] { return tip->property("opened").toBool(); });
      window.grabWindow().save(QStringLiteral("tip-%1-%2.png").arg(QString::fromLatin1(t.Element)).arg(c.Width));
      ASSERT_TRUE(opened);
      EXPECT_EQ(tip->property("text").toString(), t.Text);
      // Shown inside the window, where it can be seen.
      auto* shown = tip->property("contentItem").value<QQuickItem*>();
      ASSERT_NE(shown, nullptr);
      const QRectF shownRect = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
      EXPECT_TRUE(QRectF(0, 0, window.width(), window.height()).contains(shownRect))
          << shownRect.x() << "," << shownRect.y() << " " << shownRect.width() << "x" << shownRect.height();
      // Away from it, the tip goes.
      QTest::mouseMove(&window, QPoint(2, 700));
      EXPECT_TRUE(QTest::qWaitFor([&] { return !tip->property("opened").toBool(); }));
    }
  }
}
}  // namespace
}  // namespace velkorand::launcher
