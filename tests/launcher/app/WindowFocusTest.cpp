#include "launcher/app/WindowFocus.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QTest>

#include <thread>

namespace velkorand::launcher {
namespace {

// One application for the whole executable, made when the first test runs (not while the
// tests are only listed).
QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "window_focus_tests";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  return *app;
}

class WindowFocusTest : public ::testing::Test {
 protected:
  void SetUp() override { App(); }
};

bool Eventually(const std::function<bool()>& condition, int ms = 5000) {
  return QTest::qWaitFor(condition, ms);
}

// Shows `window` and minimises it, waiting until the window manager has done both.
void ShowMinimised(QRasterWindow& window) {
  window.resize(320, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.showMinimized();
  ASSERT_TRUE(Eventually([&] { return window.windowStates().testFlag(Qt::WindowMinimized); }));
}

TEST_F(WindowFocusTest, RestoresAMinimisedWindowAndActivatesIt) {
  QRasterWindow window;
  ASSERT_NO_FATAL_FAILURE(ShowMinimised(window));
  // Really iconified: the window is no longer on the screen and has lost the focus.
  ASSERT_TRUE(Eventually([&] { return !window.isExposed() && !window.isActive(); }));

  WindowFocus::BringForward(&window);

  EXPECT_TRUE(Eventually([&] { return !window.windowStates().testFlag(Qt::WindowMinimized); }));
  EXPECT_TRUE(Eventually([&] { return window.isActive(); }));
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
}

TEST_F(WindowFocusTest, ActivatesAWindowBehindAnotherAndAHiddenOne) {
  QRasterWindow back;
  QRasterWindow front;
  back.resize(320, 200);
  front.resize(320, 200);
  back.show();
  front.show();
  front.requestActivate();
  ASSERT_TRUE(Eventually([&] { return front.isActive(); }));

  WindowFocus::BringForward(&back);
  EXPECT_TRUE(Eventually([&] { return back.isActive(); }));

  back.hide();
  WindowFocus::BringForward(&back);
  EXPECT_TRUE(back.isVisible());
  EXPECT_TRUE(Eventually([&] { return back.isActive(); }));
}

TEST_F(WindowFocusTest, TheListenerCallbackPostsToTheUiThread) {
  QRasterWindow window;
  ASSERT_NO_FATAL_FAILURE(ShowMinimised(window));

  const std::function<void()> onFocus = WindowFocus::OnFocusFor(&window);
  std::thread worker(onFocus);
  worker.join();
  // Nothing has happened yet: the call waits for the UI thread's event loop.
  EXPECT_TRUE(window.windowStates().testFlag(Qt::WindowMinimized));
  EXPECT_TRUE(Eventually([&] { return window.isActive() && !window.windowStates().testFlag(Qt::WindowMinimized); }));
}

TEST_F(WindowFocusTest, AWindowGoneBeforeThePostedCallIsLeftAlone) {
  std::function<void()> onFocus;
  {
    QRasterWindow window;
    onFocus = WindowFocus::OnFocusFor(&window);
  }
  std::thread worker(onFocus);
  worker.join();
  QCoreApplication::processEvents();
  WindowFocus::BringForward(nullptr);
}

}  // namespace
}  // namespace velkorand::launcher
