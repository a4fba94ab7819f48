/*
 * Sets up a session bus whose secrets service starts but never answers. The constructor writes a
 * script, a service file that runs it and a bus configuration, then starts the daemon on them and
 * takes the first line it prints as the address. The pid file written by the script is the only
 * word back from it: Started polls that file, and StandInRuns and KillStandIn signal the pid found
 * there.
 */
#include "tests/support/SlowKeyringBus.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>
#include <vector>

namespace velkorand::tests {

namespace fs = std::filesystem;

std::optional<std::string> SlowKeyringBus::Daemon() {
  for (const char* path : {"/usr/bin/dbus-daemon", "/bin/dbus-daemon", "/usr/local/bin/dbus-daemon"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return std::nullopt;
}

SlowKeyringBus::SlowKeyringBus(const fs::path& folder) : folder_(folder) {
  fs::create_directories(folder_ / "services");
  {
    std::ofstream script(folder_ / "keyring.sh");
    // An existing pid file makes a later start exit with 1. The pid is written to a side file and
    // renamed, so a reader never meets a half-written number. The exec keeps the shell's pid, so
    // the number also fits the sleep.
    script << "#!/bin/sh\n[ -e \"$1\" ] && exit 1\necho $$ > \"$1.part\" && mv \"$1.part\" \"$1\"\nexec sleep 600\n";
  }
  ::chmod((folder_ / "keyring.sh").c_str(), 0700);
  {
    std::ofstream service(folder_ / "services/org.freedesktop.secrets.service");
    service << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=" << (folder_ / "keyring.sh").string() << ' '
            << PidFile().string() << "\n";
  }
  {
    std::ofstream config(folder_ / "bus.conf");
    // The start limit is in milliseconds: 600000 equals the 600 seconds the script sleeps.
    config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>unix:path="
           << (folder_ / "bus").string() << "</listen><servicedir>" << (folder_ / "services").string()
           << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
              "<limit name=\"service_start_timeout\">600000</limit></busconfig>\n";
  }
  // With --nofork the daemon stays the process that TestChild started and can kill;
  // --print-address=1 sends the address to the pipe that ReadLine reads.
  daemon_.emplace(Daemon().value_or("dbus-daemon"),
                  std::vector<std::string>{"--config-file=" + (folder_ / "bus.conf").string(), "--nofork",
                                           "--print-address=1"});
  address_ = daemon_->ReadLine(std::chrono::seconds(60)).value_or("");
}

SlowKeyringBus::~SlowKeyringBus() {
  // The stand-in is the bus's child, not the test's: it would outlive both.
  KillStandIn();
}

std::optional<pid_t> SlowKeyringBus::Pid() const {
  std::ifstream file(PidFile());
  pid_t pid = 0;
  // Zero and negative numbers are turned down because kill would take them for process groups.
  if (file >> pid && pid > 0) return pid;
  return std::nullopt;
}

bool SlowKeyringBus::StandInRuns() const {
  const std::optional<pid_t> pid = Pid();
  return !killed_ && pid && ::kill(*pid, 0) == 0;
}

void SlowKeyringBus::KillStandIn() {
  // Once only: the pid may belong to another process after the stand-in is reaped.
  if (killed_) return;
  if (const std::optional<pid_t> pid = Pid()) {
    // Set only once a pid is known, so a call that comes before the start leaves a later one able
    // to kill.
    killed_ = true;
    ::kill(*pid, SIGKILL);
  }
}

std::optional<pid_t> SlowKeyringBus::Started(std::chrono::milliseconds patience) const {
  const auto until = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (const std::optional<pid_t> pid = Pid()) return pid;
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace velkorand::tests
