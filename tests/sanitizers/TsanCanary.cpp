// A deliberate data race of our own code with a thread that a third-party library starts and
// runs (GLib's g_thread_new, Qt's QThread), for the ThreadSanitizer run to report under the
// suppressions of tests/support/tsan.supp. The argument names the library: "glib" or "qt".
#include <glib.h>

#include <atomic>
#include <cstdio>
#include <string_view>

#ifdef VELKORAND_CANARY_QT
#include <QThread>
#endif

namespace {

// Plain ints written from two threads with nothing ordering the writes: the race to be reported.
// The started thread writes only after the main thread's write, which a relaxed flag makes sure
// of without ordering the two for ThreadSanitizer; so the race is seen on every run, by a live
// thread, whatever the scheduling.
int glibCounter = 0;
int qtCounter = 0;
std::atomic<bool> mainWrote{false};

void AfterMainWrote(int& counter) {
  while (!mainWrote.load(std::memory_order_relaxed)) {
  }
  ++counter;
}

void MainWrites(int& counter) {
  ++counter;
  mainWrote.store(true, std::memory_order_relaxed);
}

gpointer BumpOnGlibThread(gpointer) {
  AfterMainWrote(glibCounter);
  return nullptr;
}

int RaceOnGlibThread() {
  GThread* thread = g_thread_new("canary", BumpOnGlibThread, nullptr);
  MainWrites(glibCounter);
  g_thread_join(thread);
  return glibCounter;
}

#ifdef VELKORAND_CANARY_QT
int RaceOnQtThread() {
  QThread* thread = QThread::create([] { AfterMainWrote(qtCounter); });
  thread->start();
  MainWrites(qtCounter);
  thread->wait();
  delete thread;
  return qtCounter;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const std::string_view library = argc > 1 ? argv[1] : "";
  if (library == "glib") return RaceOnGlibThread() == 2 ? 0 : 1;
#ifdef VELKORAND_CANARY_QT
  if (library == "qt") return RaceOnQtThread() == 2 ? 0 : 1;
#endif
  std::fprintf(stderr, "usage: tsan_canary glib|qt\n");
  return 2;
}
