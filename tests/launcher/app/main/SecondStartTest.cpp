// The launcher program under a real X server with a window manager: what the window system sees
// of its window, and a second start handing the focus to the first.
#include <gtest/gtest.h>

#include <QRasterWindow>
#include <QTest>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempHome.h"
#include "tests/support/TestChild.h"
#include "tests/launcher/app/main/XWindows.h"
#include "tests/support/qt/GuiTestApp.h"

namespace velkorand::launcher {
namespace {

using xwindows::ClientWindows;
using xwindows::Xprop;

std::string ActiveWindow() {
  const std::string out = Xprop({"-root", "_NET_ACTIVE_WINDOW"});
  std::smatch match;
  if (!std::regex_search(out, match, std::regex("0x[0-9a-f]+"))) return {};
  return match.str();
}

std::string WindowOf(pid_t pid) { return xwindows::WindowOf(pid, 30000); }

bool SameWindow(const std::string& a, const std::string& b) {
  return !a.empty() && !b.empty() && std::stoul(a, nullptr, 16) == std::stoul(b, nullptr, 16);
}

TEST(SecondStartTest, ASecondStartEndsWith75AndTheFirstWindowBecomesActive) {
  tests::GuiTestApp();
  tests::TempHome home;
  unsetenv("LAUNCHER_SPIKE_EXIT");
  setenv("VELKORAND_LAUNCHER_FAKE_STATUS", "up", 1);

  tests::TestChild first(LAUNCHER, {});
  const std::string window = WindowOf(first.Pid());
  ASSERT_FALSE(window.empty()) << "the launcher's window never reached the window manager";

  // The window system sees the launcher's class and every size of its icon.
  const std::string wmClass = Xprop({"-id", window, "WM_CLASS"});
  EXPECT_NE(wmClass.find("\"velkorand-launcher\""), std::string::npos) << wmClass;
  const std::string icon = Xprop({"-len", "100000000", "-id", window, "_NET_WM_ICON"});
  std::set<int> sizes;
  const std::regex size("Icon \\(([0-9]+) x ([0-9]+)\\)");
  for (auto it = std::sregex_iterator(icon.begin(), icon.end(), size); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[1].str(), (*it)[2].str());
    sizes.insert(std::stoi((*it)[1].str()));
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 48, 64, 128, 256}));

  // Another window takes the focus from the launcher's.
  QRasterWindow other;
  other.resize(320, 200);
  other.show();
  other.requestActivate();
  ASSERT_TRUE(QTest::qWaitFor([&] { return other.isActive(); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !SameWindow(ActiveWindow(), window); }, 10000));

  tests::TestChild second(LAUNCHER, {});
  EXPECT_EQ(second.Wait(), 75);
  EXPECT_TRUE(QTest::qWaitFor([&] { return SameWindow(ActiveWindow(), window); }, 10000))
      << "active: " << ActiveWindow() << ", launcher: " << window;
  first.Kill();
  first.Wait();
}

}  // namespace
}  // namespace velkorand::launcher
