// The main window on the offscreen platform: its frame, layouts, chrome, icon and close.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QTest>

#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "launcher/app/hud/Theme.h"
#include "launcher/app/main/BackdropImage.h"
#include "launcher/app/main/ChromeHandle.h"
#include "launcher/app/main/MainWindow.h"
#include "tests/support/TempHome.h"
#include "tests/support/qt/GuiTestApp.h"
#include "tests/support/qt/QmlScene.h"

namespace velkorand::launcher {
namespace {

// A stand-in for the install view model's foot line.
class FootModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString FootLine MEMBER FootLine CONSTANT)
  Q_PROPERTY(QString FootTip MEMBER FootTip CONSTANT)
  Q_PROPERTY(bool HasFootLine MEMBER HasFootLine CONSTANT)

 public:
  // The properties are constant and have no change signal, so a test that wants other values must
  // set them before the window binds them.
  QString FootLine = QStringLiteral("Velkorand 0.1.0 · checked");
  QString FootTip = QStringLiteral("Up to date. Last checked 12:04");
  bool HasFootLine = true;
};

// A stand-in for the main view model with the values the frame binds.
class FrameModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool IsPlay MEMBER IsPlay CONSTANT)
  Q_PROPERTY(bool IsLogs MEMBER IsLogs CONSTANT)
  Q_PROPERTY(bool IsDevices MEMBER IsDevices CONSTANT)
  Q_PROPERTY(bool IsLegal MEMBER IsLegal CONSTANT)
  Q_PROPERTY(bool IsSetup MEMBER IsSetup CONSTANT)
  Q_PROPERTY(bool RailReachable MEMBER RailReachable CONSTANT)
  Q_PROPERTY(QString FootVersion MEMBER FootVersion CONSTANT)
  Q_PROPERTY(bool ShowsInstallLocation MEMBER ShowsInstallLocation CONSTANT)
  Q_PROPERTY(QString InstallPath MEMBER InstallPath CONSTANT)
  Q_PROPERTY(bool HasCheckoutBanner MEMBER HasCheckoutBanner CONSTANT)
  Q_PROPERTY(QString CheckoutBanner MEMBER CheckoutBanner CONSTANT)
  Q_PROPERTY(QObject* Install READ Install CONSTANT)

 public:
  // The pointer leads to a member, so it is valid exactly as long as this model.
  QObject* Install() { return &foot; }
  FootModel foot;
  // Play is the current page, so the rail's side bar is expected on one button in the wide layout.
  bool IsPlay = true;
  bool IsLogs = false;
  bool IsDevices = false;
  bool IsLegal = false;
  bool IsSetup = false;
  bool RailReachable = true;
  QString FootVersion = QStringLiteral("Launcher 0.1.0 (build 38)");
  bool ShowsInstallLocation = true;
  QString InstallPath = QStringLiteral("/games/velkorand");
  bool HasCheckoutBanner = false;
  QString CheckoutBanner;
};

// Answers every name with no value, so variables set on the machine that runs the tests can't
// change the window.
DevSwitches::Environment NoSwitches() {
  return [](std::string_view) { return std::optional<std::string>(); };
}

// Holds what a window borrows: the engine and the model. A window made in a test body is a local,
// so it is gone before these members are destroyed.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tests::GuiTestApp();
    engine_ = std::make_unique<QQmlEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/"));
    model_ = std::make_unique<FrameModel>();
  }

  // Builds a window over the fixture's engine and model. A test that gives no ClearCopied gets one
  // that records the text in cleared_ and completes at once, so closing doesn't touch the real
  // clipboard; a test's own action is kept.
  std::unique_ptr<MainWindow> Make(MainWindow::Actions actions = {}, DevSwitches::Environment env = NoSwitches()) {
    if (!actions.ClearCopied) {
      actions.ClearCopied = [this](const QString& text) {
        cleared_.push_back(text);
        return core::base::Job::Completed();
      };
    }
    return std::make_unique<MainWindow>(*engine_, model_.get(), std::move(actions), std::move(env));
  }

  // Maps an item's box to window coordinates, where items with different parents can be compared.
  // The item must not be null.
  static QRectF SceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

  std::unique_ptr<QQmlEngine> engine_;  // made once the application exists
  std::unique_ptr<FrameModel> model_;
  std::vector<QString> cleared_;
};

TEST_F(MainWindowTest, TheLayoutIsNarrowUpTo916AndSwitchesOnlyWhenTheWidthCrossesIt) {
  auto window = Make();
  // The spy is connected after the window is made, so it counts just the changes caused by the
  // steps.
  QSignalSpy changes(window.get(), &MainWindow::narrowChanged);
  struct Step {
    double Width;
    bool Narrow;
    int Changes;  // notifications so far
  };
  // Traced: 1180, 1000 and 916.5 stay wide without a signal, 916 gives the first, 360 adds none
  // and 917 gives the second. NaN leaves the state and the count alone, and 800 gives the third.
  const std::vector<Step> steps = {
      {1180, false, 0}, {1000, false, 0}, {916.5, false, 0}, {916, true, 1}, {360, true, 1},
      {917, false, 2},  {std::nan(""), false, 2}, {800, true, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Width);
    // Place takes a width without resizing the window, so fractions and NaN can be tried too.
    window->Place(step.Width);
    EXPECT_EQ(window->Narrow(), step.Narrow);
    EXPECT_EQ(changes.count(), step.Changes);
  }
}

TEST_F(MainWindowTest, TheWideRailIsAColumnWithTheCurrentButtonsBarAndTheNarrowRailARowAtTheBottom) {
  auto window = Make();
  window->UseChrome(MainWindow::Chrome::Own);
  struct Case {
    int Width;
    bool Narrow;
  };
  for (const Case c : {Case{1180, false}, Case{916, true}}) {
    SCOPED_TRACE(c.Width);
    window->resize(c.Width, 760);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Place sets the layout for this exact width, and the short wait lets the pending layout work
    // run before the picture is taken.
    window->Place(c.Width);
    QTest::qWait(0);
    const QImage grab = window->grabWindow();
    // The picture is in device pixels, so the window's width is multiplied by the pixel ratio.
    ASSERT_EQ(grab.width(), c.Width * grab.devicePixelRatio());
    grab.save(QStringLiteral("main-window-%1.png").arg(c.Width));

    QQuickItem* rail = window->Find(QStringLiteral("Rail"));
    QQuickItem* body = window->Find(QStringLiteral("Body"));
    // Several rail buttons have an item of this name; findChild returns one, while the narrow case
    // below goes through the whole list.
    auto* bar = window->Frame()->findChild<QQuickItem*>(QStringLiteral("SideBar"));
    ASSERT_NE(rail, nullptr);
    ASSERT_NE(bar, nullptr);
    const QRectF railRect = SceneRect(rail);
    if (!c.Narrow) {
      EXPECT_EQ(railRect, QRectF(0, 0, 84, 760));
      EXPECT_EQ(SceneRect(body).left(), 84);
      ASSERT_TRUE(bar->isVisible());
      const QPointF centre = SceneRect(bar).center();
      // Looks at the painted pixel and not just the item's geometry, so a bar that is visible but
      // covered or wrongly coloured fails.
      const QColor pixel = grab.pixelColor(centre.toPoint());
      EXPECT_EQ(pixel, Theme::Instance().Accent()) << pixel.name().toStdString();
    } else {
      EXPECT_EQ(railRect.left(), 0);
      EXPECT_EQ(railRect.width(), c.Width);
      EXPECT_EQ(railRect.bottom(), 760);
      EXPECT_LT(railRect.height(), 120);
      EXPECT_EQ(SceneRect(body).width(), c.Width);
      // The body may touch the rail but not run under it, or the end of a page would be hidden
      // behind the buttons.
      EXPECT_LE(SceneRect(body).bottom(), railRect.top());
      // No page button carries the bar in one row.
      for (QQuickItem* item : window->Frame()->findChildren<QQuickItem*>(QStringLiteral("SideBar"))) {
        EXPECT_FALSE(item->isVisible());
      }
      const char* buttons[] = {"RailPlay", "RailLogs", "RailDevices", "RailLegal", "RailSetup"};
      // The five buttons share the width less 4 at each side. At 916 a cell is 181.6 wide, so the
      // buttons begin at 4, 185.6, 367.2, 548.8 and 730.4.
      const double cell = (c.Width - 8) / 5.0;
      for (int i = 0; i < 5; ++i) {
        const QRectF button = SceneRect(window->Find(QString::fromLatin1(buttons[i])));
        EXPECT_DOUBLE_EQ(button.left(), 4 + i * cell) << buttons[i];
        EXPECT_DOUBLE_EQ(button.top(), railRect.top() + 4) << buttons[i];
      }
    }
  }
}

// The pointer resting on each of the frame's elements shows its tool tip, wholly inside the
// window, though the foot's lines sit on its bottom edge; with either chrome.
TEST_F(MainWindowTest, TheCaptionButtonsAndTheFootLinesShowTheirToolTips) {
  struct Case {
    const char* Element;
    const char* Tip;
    QString Text;
    // Caption buttons belong to the window's own chrome; with native chrome the system draws them,
    // so those cases are skipped.
    bool OwnChromeOnly;
    bool RightAligned = false;
  };
  const std::vector<Case> cases = {
      {"WindowMinimise", "WindowMinimiseTip", QStringLiteral("Minimise"), true},
      {"WindowClose", "WindowCloseTip", QStringLiteral("Close"), true},
      {"FootGame", "FootGameTip", model_->foot.FootTip, false},
      {"InstallPathText", "InstallPathTip", QStringLiteral("Where the game is installed"), false, true},
  };
  for (const MainWindow::Chrome chrome : {MainWindow::Chrome::Own, MainWindow::Chrome::Native}) {
    const bool own = chrome == MainWindow::Chrome::Own;
    SCOPED_TRACE(own ? "own chrome" : "native chrome");
    auto window = Make();
    window->UseChrome(chrome);
    window->resize(1180, 760);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const Case& c : cases) {
      if (c.OwnChromeOnly && !own) continue;
      SCOPED_TRACE(c.Element);
      QQuickItem* element = window->Find(QString::fromLatin1(c.Element));
      ASSERT_NE(element, nullptr);
      ASSERT_TRUE(element->isVisible());
      QObject* tip = element->findChild<QObject*>(QString::fromLatin1(c.Tip));
      ASSERT_NE(tip, nullptr);
      // The tip must start closed, or the wait after the pointer moves would succeed without the
      // hover having done anything.
      EXPECT_FALSE(tip->property("opened").toBool());
      QTest::mouseMove(window.get(), SceneRect(element).center().toPoint());
      // The tip opens through the event loop after the hover, so its state is waited for and not
      // read at once.
      ASSERT_TRUE(QTest::qWaitFor([&] { return tip->property("opened").toBool(); }));
      EXPECT_EQ(tip->property("text").toString(), c.Text);
      // A popup isn't an item itself, so its content item is what gets measured.
      auto* shown = tip->property("contentItem").value<QQuickItem*>();
      ASSERT_NE(shown, nullptr);
      const QRectF shownRect = SceneRect(shown);
      EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(shownRect))
          << shownRect.x() << "," << shownRect.y() << " " << shownRect.width() << "x" << shownRect.height();
      // Lined up with what a text draws (the padding inside the tip aside): a right-aligned
      // text draws at the far end of its box.
      if (element->property("horizontalAlignment").isValid()) {
        const QRectF box = SceneRect(element);
        // A right-aligned text is compared by right edges and the others by left edges. A long box
        // with a short text would otherwise put the tip far from the visible words. The 12 pixels
        // below allow for the tip's padding.
        const double edge = c.RightAligned ? shownRect.right() - box.right() : shownRect.left() - box.left();
        EXPECT_LE(std::abs(edge), 12.0) << shownRect.left() << "-" << shownRect.right() << " in " << box.left() << "-"
                                         << box.right();
      }
      window->grabWindow().save(QStringLiteral("tool-tip-%1-%2.png")
                                    .arg(QString::fromLatin1(c.Element), own ? QStringLiteral("own") : QStringLiteral("native")));
      // Away from it, the tip goes.
      QTest::mouseMove(window.get(), QPoint(600, 400));
      // The tip has to close again before the pointer goes to the next element.
      ASSERT_TRUE(QTest::qWaitFor([&] { return !tip->property("opened").toBool(); }));
    }
  }
}

TEST_F(MainWindowTest, OwnChromeShowsGripsForEveryEdgeAndNativeChromeLeavesThemToTheSystem) {
  std::vector<Qt::Edges> resized;
  int moves = 0;
  MainWindow::Actions actions;
  // Both actions just record the call, so no press starts a real move or resize by the window
  // system.
  actions.BeginMove = [&](MainWindow&) { ++moves; };
  actions.BeginResize = [&](MainWindow&, Qt::Edges edges) { resized.push_back(edges); };
  // The actions refer to resized and moves, which are declared before the window and so outlive
  // it.
  auto window = Make(std::move(actions));

  // A new window starts with native chrome; its own frame has to be asked for.
  EXPECT_TRUE(window->NativeChrome());
  EXPECT_FALSE(window->ShowsGrips());
  EXPECT_FALSE(window->flags().testFlag(Qt::FramelessWindowHint));
  window->UseChrome(MainWindow::Chrome::Own);
  EXPECT_FALSE(window->NativeChrome());
  EXPECT_TRUE(window->ShowsGrips());
  EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
  window->resize(1180, 760);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

  // A press on each grip resizes from its edge; a press on the strip moves the window.
  const std::map<QPoint, Qt::Edges, bool (*)(const QPoint&, const QPoint&)> presses(
      {{QPoint(2, 2), Qt::TopEdge | Qt::LeftEdge},
       {QPoint(600, 1), Qt::TopEdge},
       {QPoint(1178, 2), Qt::TopEdge | Qt::RightEdge},
       {QPoint(1178, 8), Qt::TopEdge | Qt::RightEdge},
       {QPoint(1, 400), Qt::LeftEdge},
       {QPoint(1178, 400), Qt::RightEdge},
       {QPoint(3, 757), Qt::BottomEdge | Qt::LeftEdge},
       {QPoint(600, 758), Qt::BottomEdge},
       {QPoint(1176, 756), Qt::BottomEdge | Qt::RightEdge}},
      [](const QPoint& a, const QPoint& b) { return a.x() != b.x() ? a.x() < b.x() : a.y() < b.y(); });
  // The window is 1180 by 760. The point (1178, 8) is 2 pixels from the right side and 8 from the
  // top and still counts as the corner, while (1178, 400) is the right edge alone.
  for (const auto& [point, edges] : presses) {
    resized.clear();
    QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, point);
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, point);
    // Exactly one resize per press: grips that overlap at a corner must not both react.
    ASSERT_EQ(resized.size(), 1u) << point.x() << "," << point.y();
    EXPECT_EQ(resized.front(), edges) << point.x() << "," << point.y();
  }
  // This point lies below the top grip and away from the sides, so the press reaches the strip.
  QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 20));
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 20));
  EXPECT_EQ(moves, 1);

  // A maximised window has no edges to drag, so the grips go and come back with the normal state.
  window->showMaximized();
  EXPECT_FALSE(window->ShowsGrips());
  window->showNormal();
  EXPECT_TRUE(window->ShowsGrips());
  window->UseChrome(MainWindow::Chrome::Native);
  EXPECT_FALSE(window->ShowsGrips());
  // The property and the item are checked separately, since an item left visible could still take
  // presses at the edges.
  EXPECT_FALSE(window->Find(QStringLiteral("ResizeGrips"))->isVisible());
}

TEST_F(MainWindowTest, AltF4ClosesOnlyAWindowWithItsOwnChrome) {
  struct Case {
    MainWindow::Chrome Chrome;
    Qt::KeyboardModifiers Modifiers;
    bool Closes;
  };
  // Alt must be the one modifier held. With native chrome the window leaves the key to the system,
  // so the same press doesn't close it here.
  const std::vector<Case> cases = {
      {MainWindow::Chrome::Own, Qt::AltModifier, true},
      {MainWindow::Chrome::Own, Qt::AltModifier | Qt::ShiftModifier, false},
      {MainWindow::Chrome::Own, Qt::ControlModifier, false},
      {MainWindow::Chrome::Native, Qt::AltModifier, false},
  };
  for (const Case& c : cases) {
    // A new window for each case, because a case that closes its window leaves nothing to press a
    // key in.
    auto window = Make();
    window->UseChrome(c.Chrome);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F4, c.Modifiers);
    EXPECT_EQ(!window->isVisible(), c.Closes) << static_cast<int>(c.Modifiers);
  }
}

TEST_F(MainWindowTest, ClosingClearsTheCopiedCodesTheClipboardStillHolds) {
  auto window = Make(MainWindow::Actions{});
  // The empty text in the middle stands for a copy that holds nothing; it must be skipped without
  // stopping the clear of the one after it.
  window->SetPendingCopies([] { return std::vector<QString>{QStringLiteral("CODE-1"), QString(), QStringLiteral("SECRET")}; });
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->close();
  EXPECT_EQ(cleared_, (std::vector<QString>{QStringLiteral("CODE-1"), QStringLiteral("SECRET")}));
  // Even a clear that is already complete lets the window go through the event loop and not inside
  // close(), hence the wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }));

  // The real clipboard: cleared only while it holds exactly the copied text.
  auto real = std::make_unique<MainWindow>(*engine_, model_.get(), NoSwitches());
  real->SetPendingCopies([] { return std::vector<QString>{QStringLiteral("123 456")}; });
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The clipboard holds exactly the pending text, so the clear below must empty it.
  clipboard->setText(QStringLiteral("123 456"));
  real->ClearPendingCopies();
  EXPECT_TRUE(clipboard->text().isEmpty());
  clipboard->setText(QStringLiteral("something the user copied"));
  real->ClearPendingCopies();
  EXPECT_EQ(clipboard->text(), QStringLiteral("something the user copied"));
}

// How a close goes with codes on the clipboard: the first is held while they are cleared (at most
// a second), a second request or a shutdown goes through at once.
TEST_F(MainWindowTest, AFirstCloseWithCopiesIsHeldUntilTheClearsEndOrASecondPasses) {
  // Ends gives a clear that is complete when it is returned; Hangs gives one whose promise isn't
  // fulfilled while the window lives.
  enum class Clear { Ends, Hangs };
  struct Case {
    const char* Name;
    std::vector<QString> Copies;
    MainWindow::CloseReason Reason;
    Clear How;
    bool SecondClose;  // a second request while the first is held
    bool Held;         // the first close is cancelled
  };
  // A close is held when there is a text to clear and the window itself asks. With no text, or at
  // a shutdown, the window is gone when close() returns, though a shutdown still starts the
  // clears.
  const std::vector<Case> cases = {
      {"nothing copied", {}, MainWindow::CloseReason::Window, Clear::Ends, false, false},
      {"only empty texts", {QString()}, MainWindow::CloseReason::Window, Clear::Ends, false, false},
      {"a code", {QStringLiteral("CODE-1")}, MainWindow::CloseReason::Window, Clear::Ends, false, true},
      {"a clear that never ends", {QStringLiteral("CODE-1")}, MainWindow::CloseReason::Window, Clear::Hangs, false, true},
      {"a second request", {QStringLiteral("CODE-1")}, MainWindow::CloseReason::Window, Clear::Hangs, true, true},
      {"the application ends", {QStringLiteral("CODE-1")}, MainWindow::CloseReason::ApplicationShutdown, Clear::Hangs,
       false, false},
      {"the session ends", {QStringLiteral("CODE-1"), QStringLiteral("KEY")}, MainWindow::CloseReason::OSShutdown,
       Clear::Hangs, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<QString> started;
    auto never = std::make_shared<std::promise<void>>();  // kept unset: the clear hangs
    MainWindow::Actions actions;
    actions.ClearCopied = [&](const QString& text) {
      started.push_back(text);
      return c.How == Clear::Ends ? core::base::Job::Completed() : core::base::Job(never->get_future().share());
    };
    auto window = Make(std::move(actions));
    window->SetPendingCopies([&] { return c.Copies; });
    // The reason has to be set before close(), which decides by it whether to hold.
    window->SetCloseReason(c.Reason);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QElapsedTimer clock;
    // Started before close(), so the time measured below includes the whole hold.
    clock.start();
    window->close();
    EXPECT_EQ(window->isVisible(), c.Held);
    // CloseHeld follows the clears and not the window: in the shutdown cases it is true although
    // the window is already hidden.
    EXPECT_EQ(window->CloseHeld(), !started.empty());
    std::vector<QString> wanted;
    for (const QString& copy : c.Copies) {
      if (!copy.isEmpty()) wanted.push_back(copy);
    }
    EXPECT_EQ(started, wanted) << "every clear starts at once, with the first close";
    if (c.SecondClose) {
      window->close();
      EXPECT_FALSE(window->isVisible()) << "a second request isn't held";
    }
    // The limit of ten seconds is far above the one-second hold, so a slow machine doesn't fail
    // the test while a window that stays open does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 10000));
    // Other cases may end sooner: a finished clear releases the window early, and a second request
    // doesn't wait.
    if (c.Held && !c.SecondClose && c.How == Clear::Hangs) {
      EXPECT_GE(clock.elapsed(), 1000) << "a hanging clear holds the close for the whole second";
    }
    // Nothing is cleared twice, whatever closes or shutdowns follow.
    window->ClearPendingCopies();
    // The copies are still offered, so an equal count shows that the window remembers having
    // started their clears.
    EXPECT_EQ(started.size(), wanted.size());
  }
}

TEST_F(MainWindowTest, TheIconCarriesItsSixSizes) {
  const QIcon icon = MainWindow::AppIcon();
  std::set<int> sizes;
  for (const QSize& size : icon.availableSizes()) {
    EXPECT_EQ(size.width(), size.height());
    sizes.insert(size.width());
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 64, 128, 256}));
  // Bytes that aren't an icon give a null icon, so a caller can test for it.
  EXPECT_TRUE(MainWindow::IconFromIco(QByteArray("not an icon")).isNull());
  auto window = Make();
  EXPECT_EQ(window->icon().availableSizes().size(), 6);
}

TEST_F(MainWindowTest, TheSizeSwitchSetsTheWindowsSizeAtTheCorner) {
  // Answers one name and leaves the others unset, so just the size switch is in effect.
  auto window = Make({}, [](std::string_view name) -> std::optional<std::string> {
    if (name == "VELKORAND_LAUNCHER_SIZE") return "1000x700";
    return std::nullopt;
  });
  EXPECT_EQ(window->size(), QSize(1000, 700));
  // With the switch the window also goes to the screen's corner, which makes its place
  // predictable.
  EXPECT_EQ(window->position(), QPoint(0, 0));
  EXPECT_EQ(Make()->size(), QSize(1180, 760));
}

TEST_F(MainWindowTest, StackPutsTheListedItemsFirstAndKeepsTheOthersInOrder) {
  QQmlComponent component(engine_.get());
  component.setData(R"qml(
import QtQuick
Item {
    Column { objectName: "Left"; Item { objectName: "A" } Item { objectName: "B" } Item { objectName: "C" } }
    Column { objectName: "Right"; Item { objectName: "D" } }
}
)qml", QUrl());
  std::unique_ptr<QObject> root(component.create());
  ASSERT_NE(root, nullptr);
  const auto item = [&](const char* name) { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); };
  // Reads the children in their order under the panel, which is the order a Column lays them out
  // in.
  const auto names = [](QQuickItem* panel) {
    QStringList list;
    for (QQuickItem* child : panel->childItems()) list << child->objectName();
    return list.join(QLatin1Char(',')).toStdString();
  };
  // C and A are already in the panel and D comes from the other one. The listed three go first in
  // the given order, and B, which isn't listed, follows.
  MainWindow::Stack(item("Left"), {item("C"), item("D"), item("A")});
  EXPECT_EQ(names(item("Left")), "C,D,A,B");
  EXPECT_EQ(names(item("Right")), "");
  // Repeating part of the list changes nothing: C and D are in front already, and A and B keep
  // their order behind them.
  MainWindow::Stack(item("Left"), {item("C"), item("D")});
  EXPECT_EQ(names(item("Left")), "C,D,A,B");
  // A null entry is skipped, so a card that couldn't be found doesn't stop the others from being
  // placed.
  MainWindow::Stack(item("Right"), {item("B"), nullptr});
  EXPECT_EQ(names(item("Right")), "B");
  EXPECT_EQ(names(item("Left")), "C,D,A");
}

TEST_F(MainWindowTest, TheLogsPageFillsTheRestOfTheVisiblePageArea) {
  auto window = Make();
  window->resize(1180, 760);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QQuickItem* body = window->Find(QStringLiteral("BodyScroll"));
  QQuickItem* page = window->Find(QStringLiteral("Page"));
  ASSERT_NE(body, nullptr);
  ASSERT_NE(page, nullptr);
  // The hosts above the Logs page: a header 120 high, then the Logs page.
  QQuickItem header;
  header.setHeight(120);
  header.setWidth(10);
  header.setParentItem(body);
  QQuickItem logs;
  logs.setObjectName(QStringLiteral("LogsPage"));
  logs.setWidth(10);
  logs.setHeight(5);
  logs.setParentItem(body);
  // Lets the page area position the two items, because the fit depends on where the Logs page
  // begins.
  QTest::qWait(0);

  window->FitLogs();
  const double top = body->property("topMargin").toDouble();
  const double bottom = body->property("bottomMargin").toDouble();
  // The Logs page gets what is left of the page's height after both margins, the header's 120 and
  // the gap of 18 below it, rounded down to whole pixels.
  EXPECT_EQ(logs.height(), std::floor(page->height() - top - (120 + 18) - bottom));

  logs.setVisible(false);
  // The height of 5 is a marker: a fit that ignored visibility would replace it.
  logs.setHeight(5);
  window->FitLogs();
  EXPECT_EQ(logs.height(), 5) << "a hidden Logs page is left alone";

  // A Logs page whose top lies below the visible area gets no height.
  logs.setVisible(true);
  header.setHeight(page->height() + 200);
  // The new position comes with a later layout pass; fitting before it would use the old place and
  // give a positive height.
  ASSERT_TRUE(QTest::qWaitFor([&] { return logs.y() > page->height(); }));
  window->FitLogs();
  // The space left is negative here, so the height stops at zero.
  EXPECT_EQ(logs.height(), 0);
  // setParentItem sets the visual parent and not the owner. The items are locals, so they are
  // taken out of the page before they are destroyed.
  logs.setParentItem(nullptr);
  header.setParentItem(nullptr);
}

TEST_F(MainWindowTest, ThePlayPageRestacksAcrossTheNarrowLineAndKeepsTheKeyboardFocus) {
  auto window = Make();
  window->resize(1180, 760);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // An item has active focus just while its window is active, so the window is activated before
  // the field is focused.
  window->requestActivate();
  (void)QTest::qWaitForWindowActive(window.get());
  // The Play page's columns and cards, as the page puts them into the frame.
  QQmlComponent component(engine_.get());
  component.setData(R"qml(
import QtQuick
Item {
    Column { objectName: "PlayLeft"
        Item { objectName: "AccountCard"; width: 10; height: 10
            TextInput { objectName: "Typing"; width: 10; height: 10; focus: true } }
        Item { objectName: "GameColumn"; width: 10; height: 10 } }
    Column { objectName: "PlayRight"
        Item { objectName: "PlayButton"; width: 10; height: 10 }
        Item { objectName: "ServerCard"; width: 10; height: 10 } }
    Column { objectName: "PlayUnder"
        Item { objectName: "SignedInNotice"; width: 10; height: 10 } }
}
)qml", QUrl());
  std::unique_ptr<QQuickItem> play(qobject_cast<QQuickItem*>(component.create()));
  ASSERT_NE(play, nullptr) << component.errorString().toStdString();
  // The window finds these bare items by their object names, so the names and the place under
  // BodyScroll are what connect them to its restacking.
  play->setParentItem(window->Find(QStringLiteral("BodyScroll")));
  auto* typing = play->findChild<QQuickItem*>(QStringLiteral("Typing"));
  typing->forceActiveFocus();
  ASSERT_TRUE(typing->hasActiveFocus());
  const auto names = [&](const char* panel) {
    QStringList list;
    for (QQuickItem* child : play->findChild<QQuickItem*>(QString::fromLatin1(panel))->childItems()) {
      list << child->objectName();
    }
    return list.join(QLatin1Char(',')).toStdString();
  };

  window->Place(916);
  // The narrow layout gathers three columns into one: the right column's two cards first, then the
  // left column's, then the notice from below.
  EXPECT_EQ(names("PlayLeft"), "PlayButton,ServerCard,AccountCard,GameColumn,SignedInNotice");
  EXPECT_EQ(names("PlayRight"), "");
  // Moving a card to another column can take the focus from a field inside it, so a user who is
  // typing would lose it when the window is resized.
  EXPECT_TRUE(typing->hasActiveFocus());

  // Going back must restore each column's own members and order, not just move the cards out of
  // the left column.
  window->Place(1180);
  EXPECT_EQ(names("PlayLeft"), "AccountCard,GameColumn");
  EXPECT_EQ(names("PlayRight"), "PlayButton,ServerCard");
  EXPECT_EQ(names("PlayUnder"), "SignedInNotice");
  EXPECT_TRUE(typing->hasActiveFocus());
  play->setParentItem(nullptr);
}

// The QML starts in an arrangement that neither layout uses: the server card above PLAY and the
// notice in the left column. Opening at 1180 stays wide and so crosses no line, which means that
// the restacking can't depend on a change of layout.
TEST_F(MainWindowTest, OpeningPlacesThePlayPageForTheOpenedWidth) {
  // The width the window opens with changes nothing, yet PLAY goes above the server card.
  auto window = Make();
  QQmlComponent component(engine_.get());
  component.setData(R"qml(
import QtQuick
Item {
    Column { objectName: "PlayLeft"
        Item { objectName: "AccountCard"; width: 10; height: 10 }
        Item { objectName: "GameColumn"; width: 10; height: 10 }
        Item { objectName: "SignedInNotice"; width: 10; height: 10 } }
    Column { objectName: "PlayRight"
        Item { objectName: "ServerCard"; width: 10; height: 10 }
        Item { objectName: "PlayButton"; width: 10; height: 10 } }
    Column { objectName: "PlayUnder" }
}
)qml", QUrl());
  std::unique_ptr<QQuickItem> play(qobject_cast<QQuickItem*>(component.create()));
  ASSERT_NE(play, nullptr) << component.errorString().toStdString();
  play->setParentItem(window->Find(QStringLiteral("BodyScroll")));
  const auto names = [&](const char* panel) {
    QStringList list;
    for (QQuickItem* child : play->findChild<QQuickItem*>(QString::fromLatin1(panel))->childItems()) {
      list << child->objectName();
    }
    return list.join(QLatin1Char(',')).toStdString();
  };
  // The page has to be under the window before it is shown, because showing is what triggers the
  // placing.
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_EQ(window->width(), 1180);
  EXPECT_FALSE(window->property("narrow").toBool());
  EXPECT_EQ(names("PlayRight"), "PlayButton,ServerCard");
  EXPECT_EQ(names("PlayLeft"), "AccountCard,GameColumn");
  EXPECT_EQ(names("PlayUnder"), "SignedInNotice");
  play->setParentItem(nullptr);
}

TEST_F(MainWindowTest, CardsLeavingThePlateColumnForTheNarrowColumnTakeItsWidthAndTheirOwnHeights) {
  auto window = Make();
  window->resize(1180, 760);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // The right column is a plate column, as on the Play page: it sizes the PLAY button and
  // stretches the server card; the left one is a plain column.
  QQmlComponent component(engine_.get());
  // The widths are bound with a check for a missing parent, since a card can be without one while
  // it moves between columns. The plate column's fixed height of 500 is what the server card is
  // stretched into.
  component.setData(R"qml(
import QtQuick
import Velkorand.Launcher
Item {
    Column { objectName: "PlayLeft"; width: 800
        Item { objectName: "AccountCard"; width: parent ? parent.width : 0; height: 300 } }
    PlateColumn { objectName: "PlayRight"; x: 820; width: 400; height: 500
        OctBorder { objectName: "ServerCard"; panel: true; width: parent ? parent.width : 0
            Item { implicitWidth: 100; implicitHeight: 200 } }
        Item { objectName: "PlayButton"; width: parent ? parent.width : 0; implicitHeight: 96
               property real bottomMargin: 0 } }
    Column { objectName: "PlayUnder"; y: 500
        Item { objectName: "SignedInNotice"; property real topMargin: 0; width: 10; height: 10 } }
}
)qml", QUrl());
  std::unique_ptr<QQuickItem> play(qobject_cast<QQuickItem*>(component.create()));
  ASSERT_NE(play, nullptr) << component.errorString().toStdString();
  play->setParentItem(window->Find(QStringLiteral("BodyScroll")));
  const auto item = [&](const char* name) { return play->findChild<QQuickItem*>(QString::fromLatin1(name)); };
  // Wide: PLAY keeps 18 px free above the server card, and the notice 18 px above itself. (The
  // window was placed wide before these cards came; the first step crosses to narrow.)
  struct Step {
    double Width;
    double CardHeight;
    double ColumnWidth;
    double Margin;
  };
  // Wide, the server card fills what PLAY leaves: 500 - 96 - 18 = 386. Narrow, it returns to the
  // 200 of its content and takes the left column's 800. The last step repeats narrow after a
  // stretch, so a height of 386 or a width of 400 left over from the plate column would show.
  for (const Step& step : {Step{916, 200, 800, 0}, Step{1180, 386, 400, 18}, Step{916, 200, 800, 0}}) {
    SCOPED_TRACE(step.Width);
    window->Place(step.Width);
    // The columns size their cards in a later layout pass, so the height is waited for before the
    // other values are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("ServerCard")->height() == step.CardHeight; }))
        << item("ServerCard")->height();
    EXPECT_EQ(item("PlayButton")->width(), step.ColumnWidth);
    EXPECT_EQ(item("ServerCard")->width(), step.ColumnWidth);
    EXPECT_EQ(item("PlayButton")->height(), 96);
    EXPECT_EQ(item("PlayButton")->property("bottomMargin").toDouble(), step.Margin);
    EXPECT_EQ(item("SignedInNotice")->property("topMargin").toDouble(), step.Margin);
    if (step.Margin > 0) {
      // The card begins below PLAY's 96 and the gap of 18, so the margin is space that is really
      // kept and not just a number set on the button.
      EXPECT_EQ(item("ServerCard")->y(), item("PlayButton")->y() + 96 + 18);
    }
  }
  play->setParentItem(nullptr);
}

// The source is the part of the picture that fills the item at the larger of the two ratios. For
// 1080 by 1080 the ratio is 1, so 1080 of the 1920 columns are used and (1920 - 1080) / 2 = 420
// are cut at each side. For 1920 by 2160 it is 2, so 960 columns are used from 480 on. An item
// without width gives a null rectangle.
TEST(BackdropImageTest, TheBackdropCoversTheItemCutEvenlyAtTheOverflowingSides) {
  EXPECT_EQ(BackdropImage::CoverSource(QSizeF(1920, 1080), QSizeF(960, 540)), QRectF(0, 0, 1920, 1080));
  EXPECT_EQ(BackdropImage::CoverSource(QSizeF(1920, 1080), QSizeF(1080, 1080)), QRectF(420, 0, 1080, 1080));
  EXPECT_EQ(BackdropImage::CoverSource(QSizeF(1920, 1080), QSizeF(1920, 2160)), QRectF(480, 0, 960, 1080));
  EXPECT_TRUE(BackdropImage::CoverSource(QSizeF(1920, 1080), QSizeF(0, 10)).isNull());
}

TEST(BackdropImageTest, TheBackdropIsDecodedAtTheNextEighthOfItsSizeThatCovers) {
  struct Case {
    QSizeF target;
    QSize decoded;
  };
  // The larger ratio is rounded up to eighths. For 1441 by 810, 1441 / 1920 * 8 is just over 6, so
  // seven eighths are decoded: 1680 by 945. Rounding down would leave too few pixels and stretch
  // the picture.
  const Case cases[] = {
      {QSizeF(1180, 760), QSize(1440, 810)},   // covering scale 0.704: six eighths
      {QSizeF(1440, 810), QSize(1440, 810)},   // an exact eighth stays
      {QSizeF(1441, 810), QSize(1680, 945)},   // a pixel more: the next eighth
      {QSizeF(100, 1080), QSize(1920, 1080)},  // the height needs it all
      {QSizeF(3840, 2160), QSize(1920, 1080)}, // never more than the picture
      {QSizeF(10, 10), QSize(240, 135)},       // never less than an eighth
      {QSizeF(0, 10), QSize()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BackdropImage::DecodeSize(QSize(1920, 1080), c.target), c.decoded) << c.target.width() << "x" << c.target.height();
  }
  // A picture of unknown size has nothing to scale, so the result is an empty size as well.
  EXPECT_EQ(BackdropImage::DecodeSize(QSize(), QSizeF(100, 100)), QSize());
}

// The picture decoded small for a small window and again, whole, when the window grows: each time
// it covers the item with the picture's left half on the left.
TEST(BackdropImageTest, AGrowingBackdropIsDecodedAgainAndStillCovers) {
  tests::TempHome home;
  const QString file = QString::fromStdString(home.Path("backdrop.png").string());
  // At 16 by 8 the item needs a quarter of this picture, two eighths; at 64 by 32 it needs all
  // eight, so growing it calls for a second decode.
  QImage picture(64, 32, QImage::Format_RGB32);
  picture.fill(QColor(255, 0, 0));
  for (int y = 0; y < 32; ++y) {
    for (int x = 32; x < 64; ++x) picture.setPixelColor(x, y, QColor(0, 0, 255));
  }
  // PNG keeps the colours exactly, which the comparisons of single pixels depend on.
  ASSERT_TRUE(picture.save(file, "PNG"));
  tests::QmlScene scene(QStringLiteral(R"(
import QtQuick
import Velkorand.Launcher
Item {
    width: 64; height: 32
    BackdropImage { objectName: "backdrop"; width: 16; height: 8; source: "%1" }
})").arg(file),
                        QSize(64, 32));
  ASSERT_TRUE(scene.Warnings().isEmpty()) << scene.Warnings().join("\n").toStdString();
  auto* backdrop = scene.Find<BackdropImage>("backdrop");
  ASSERT_NE(backdrop, nullptr);
  EXPECT_TRUE(backdrop->Loaded());
  // Samples the middle of each half. At 16 by 8 these are x = 4 and x = 12, well away from the
  // border at 8, where scaling may mix the two colours.
  const auto expectCovered = [&](int width, int height) {
    const QImage image = scene.Grab();
    EXPECT_EQ(image.pixelColor(width / 4, height / 2), QColor(255, 0, 0)) << width;
    EXPECT_EQ(image.pixelColor(width * 3 / 4, height / 2), QColor(0, 0, 255)) << width;
    if (width < 64) {
      // Two pixels to the right of a small item the scene is still black, so the picture doesn't
      // spill over its item.
      EXPECT_EQ(image.pixelColor(width + 2, height / 2), QColor(0, 0, 0)) << width;
    }
  };
  expectCovered(16, 8);
  // If the small decode were kept or the cut worked out from the old size, the halves would no
  // longer meet in the middle of the grown item.
  backdrop->setSize(QSizeF(64, 32));
  expectCovered(64, 32);
}

}  // namespace
}  // namespace velkorand::launcher

#include "MainWindowTest.moc"
