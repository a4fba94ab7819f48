#pragma once
// What the X server and its window manager say of the windows on screen, read through xprop.
#include <QTest>

#include <sys/types.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/TestChild.h"

namespace velkorand::launcher::xwindows {

// What xprop prints for the arguments, all lines joined.
inline std::string Xprop(const std::vector<std::string>& args) {
  tests::TestChild xprop("/usr/bin/xprop", args);
  std::string out;
  while (const std::optional<std::string> line = xprop.ReadLine(std::chrono::seconds(10))) out += *line + "\n";
  xprop.Wait();
  return out;
}

// The window manager's client list.
inline std::vector<std::string> ClientWindows() {
  const std::string list = Xprop({"-root", "_NET_CLIENT_LIST"});
  std::vector<std::string> ids;
  const std::regex id("0x[0-9a-f]+");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), id); it != std::sregex_iterator(); ++it) {
    ids.push_back(it->str());
  }
  return ids;
}

// The top-level window of a process, found through the client list; empty after `patienceMs`.
inline std::string WindowOf(pid_t pid, int patienceMs) {
  std::string found;
  (void)QTest::qWaitFor([&] {
    for (const std::string& id : ClientWindows()) {
      if (Xprop({"-id", id, "_NET_WM_PID"}).find("= " + std::to_string(pid)) != std::string::npos) found = id;
    }
    return !found.empty();
  }, patienceMs);
  return found;
}

}  // namespace velkorand::launcher::xwindows
