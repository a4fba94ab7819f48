// A small process for the launcher-log tests: it starts a log the way the launcher does and
// then behaves as one test case needs. Usage: log_child <mode> [logs folder]
//   closed-pipe <folder>  writes one line, waits for stdin to close, then writes 1000 more to each stream
//   install <folder>      logs through std::cout/std::cerr, a failing job and a failing posted step
//   terminate <folder>    lets an exception escape a thread
//   fds                   prints the target of every open descriptor, one a line
#include <dirent.h>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

#include "launcher/core/base/IoError.h"
#include "launcher/core/base/Job.h"
#include "tests/support/ManualInvoker.h"
#include "launcher/core/logs/LauncherLog.h"

namespace {

using velkorand::launcher::core::logs::LauncherLog;

std::shared_ptr<LauncherLog> StartLog(const std::string& folder) {
  auto log = LauncherLog::Start(folder, true, std::cout.rdbuf(), std::cerr.rdbuf());
  log->Install();
  return log;
}

int ClosedPipe(const std::string& folder) {
  auto log = StartLog(folder);
  std::cout << "[CHILD] first\n";
  char buffer[64];
  while (::read(0, buffer, sizeof buffer) > 0) {
  }
  for (int i = 0; i < 1000; ++i) {
    std::cout << "[CHILD] out " << i << "\n";
    std::cerr << "[CHILD] err " << i << "\n";
  }
  std::cout << "[CHILD] done" << std::endl;
  log->Dispose();
  return 0;
}

int Install(const std::string& folder) {
  auto log = StartLog(folder);
  std::cout << "[CHILD] out " << 42 << "\n";
  std::cerr << "[CHILD] err with token=abc123\n";
  std::clog << "[CHILD] clog\n";
  LauncherLog::StandardErrorSink()("[CHILD] through the sink");
  auto job = velkorand::launcher::core::base::Job::Start("a job", [] {
    throw velkorand::launcher::core::base::IoError("job failed, password=hunter2", 5);
  });
  try {
    job.Wait();
  } catch (...) {
  }
  velkorand::tests::ManualInvoker invoker;
  invoker.Post([] { throw std::logic_error("posted step failed"); });
  invoker.RunPending();
  log->Dispose();
  std::cout << "[CHILD] after dispose\n" << std::flush;
  return 0;
}

int Terminate(const std::string& folder) {
  auto log = StartLog(folder);
  std::thread([] { throw std::runtime_error("worker gave up, secret=abc"); }).join();
  return 0;
}

int ListDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 2;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    char target[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + name).c_str(), target, sizeof target - 1);
    if (n > 0) std::cout << name << " " << std::string(target, static_cast<std::size_t>(n)) << "\n";
  }
  ::closedir(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::string folder = argc > 2 ? argv[2] : "";
  if (mode == "closed-pipe") return ClosedPipe(folder);
  if (mode == "install") return Install(folder);
  if (mode == "terminate") return Terminate(folder);
  if (mode == "fds") return ListDescriptors();
  std::cerr << "unknown mode " << mode << "\n";
  return 2;
}
