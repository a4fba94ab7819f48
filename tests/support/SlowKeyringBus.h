#pragma once
// A private D-Bus session bus whose Secret Service is slow to start: the bus activates
// org.freedesktop.secrets through a stand-in script that never takes the name, so a caller that
// asks for the service waits (the bus allows the start ten minutes). The first start writes the
// stand-in's pid and sleeps; any later one fails at once. Killing the stand-in ends the wait with
// no Secret Service. The bus daemon is a child of the test; the stand-in is killed with the bus
// object when it still runs. Use from the test's thread.
//
// A process keeps the first session bus GLib connected it to, so a test over this bus needs a
// binary of its own.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

#include "tests/support/TestChild.h"

namespace velkorand::tests {

class SlowKeyringBus {
 public:
  // The dbus-daemon program, or none when it is not installed.
  static std::optional<std::string> Daemon();

  // Starts the bus with its files in `folder`; Address() is empty when the daemon gave none.
  explicit SlowKeyringBus(const std::filesystem::path& folder);
  ~SlowKeyringBus();
  SlowKeyringBus(const SlowKeyringBus&) = delete;
  SlowKeyringBus& operator=(const SlowKeyringBus&) = delete;

  const std::string& Address() const { return address_; }

  // The stand-in's pid once the bus has started it (waits up to `patience`), else none.
  std::optional<pid_t> Started(std::chrono::milliseconds patience = std::chrono::seconds(60)) const;
  // Whether the stand-in still runs (it has not answered: it never does).
  bool StandInRuns() const;
  // Kills the stand-in, if started: the bus then answers that there is no Secret Service.
  void KillStandIn();

 private:
  std::filesystem::path PidFile() const { return folder_ / "keyring.pid"; }
  std::optional<pid_t> Pid() const;

  std::filesystem::path folder_;
  std::optional<TestChild> daemon_;
  std::string address_;
  bool killed_ = false;
};

}  // namespace velkorand::tests
