// A small process for the launcher-log tests: it starts a log the way the launcher does and
// then behaves as one test case needs. Usage: log_child <mode> [logs folder]
//   closed-pipe <folder>  writes one line, waits for stdin to close, then writes 1000 more to each stream
//   install <folder>      logs through std::cout/std::cerr, a failing job and a failing posted step
//   terminate <folder>    lets an exception escape a thread
//   fds                   prints the target of every open descriptor, one a line
//   secrets <folder>      16 threads each log 500 lines std::cout << "password=" << secret << "\n"
//   torn <folder> <held>  a line whose write fails part-way (the file may grow only a little), then
//                         one more line once there is room again; <held> 1 or 0: the lock is held
//   early-fault <folder>  reports faults before any log, after RedactFaultsBeforeStart, and after Dispose
#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

#include "launcher/core/base/Faults.h"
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

int Secrets(const std::string& folder) {
  auto log = StartLog(folder);
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i) {
        const std::string secret = "s3cr3t" + std::to_string(t) + "x" + std::to_string(i);
        std::cout << "password=" << secret << "\n";
      }
    });
  }
  for (auto& thread : threads) thread.join();
  log->Dispose();
  return 0;
}

// The file may grow by `room` bytes from now on; writes beyond fail (EFBIG), as on a full disk.
bool LimitGrowth(const std::string& path, rlim_t room) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  limit.rlim_cur = static_cast<rlim_t>(info.st_size) + room;
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool LiftGrowthLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

int Torn(const std::string& folder, bool held) {
  // A write past the limit raises SIGXFSZ, which would end the process; the launcher meets the
  // error instead, as with a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  auto log = LauncherLog::Start(folder, held, nullptr, nullptr);
  if (!log->HasFile()) return 3;
  log->Out().WriteLine("[CHILD] first");
  if (!LimitGrowth(folder + "/launcher.log", 10)) return 4;
  log->Out().WriteLine("[CHILD] a line far longer than the room that is left");
  if (!LiftGrowthLimit()) return 4;
  log->Out().WriteLine("[CHILD] after");
  log->Dispose();
  return 0;
}

int EarlyFault(const std::string& folder) {
  using velkorand::launcher::core::base::IoError;
  using velkorand::launcher::core::base::ReportFault;
  ReportFault("the claim", std::make_exception_ptr(IoError("first, password=hunter1", 5)));
  LauncherLog::RedactFaultsBeforeStart();
  ReportFault("the claim", std::make_exception_ptr(IoError("second, password=hunter2", 5)));
  auto log = StartLog(folder);
  log->Dispose();
  ReportFault("the exit", std::make_exception_ptr(IoError("third, password=hunter3\nsecret=hunter4", 5)));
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
  if (mode == "secrets") return Secrets(folder);
  if (mode == "torn" && argc > 3) return Torn(folder, std::string(argv[3]) == "1");
  if (mode == "early-fault") return EarlyFault(folder);
  std::cerr << "unknown mode " << mode << "\n";
  return 2;
}
