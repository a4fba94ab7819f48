/*
 * Writes lines to standard output under one process-wide lock and turns SIGINT and SIGTERM into a
 * value that a thread waits for. BlockStopSignals and WaitForStop both use StopSet, so the signals
 * held back are exactly those sigwait takes.
 */
#include "tools/service-kit/ServiceConsole.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace velkorand::tools {
namespace {

std::mutex& ConsoleLock() {
  static std::mutex lock;
  return lock;
}

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void ServiceConsole::Say(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::lock_guard lock(ConsoleLock());
  std::string_view rest = text;
  // write may take only part of the text, so the loop sends the rest, still under the lock so that
  // lines don't mix.
  while (!rest.empty()) {
    const ssize_t written = write(STDOUT_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nobody reads the console any more; the service goes on
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

void ServiceConsole::BlockStopSignals() {
  const sigset_t set = StopSet();
  // Threads started later inherit this mask.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int ServiceConsole::WaitForStop() {
  const sigset_t set = StopSet();
  int received = 0;
  while (sigwait(&set, &received) != 0) {
  }
  return received;
}

}  // namespace velkorand::tools
