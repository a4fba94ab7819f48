#pragma once
// Watches a Qt Quick window's frames from the thread that renders them: how many it swapped and
// whether its scene graph is synchronised on a thread of its own (the threaded render loop a
// desktop with OpenGL gets) or on the UI thread. UseThreadedRendering() asks the process for the
// threaded loop over Mesa's software OpenGL; call it before the application object is made. Make
// and ask on the UI thread.
#include <QObject>
#include <QQuickWindow>

#include <atomic>
#include <thread>

namespace velkorand::tests {

class RenderThreadProbe {
 public:
  explicit RenderThreadProbe(QQuickWindow& window);
  ~RenderThreadProbe();
  RenderThreadProbe(const RenderThreadProbe&) = delete;
  RenderThreadProbe& operator=(const RenderThreadProbe&) = delete;

  static void UseThreadedRendering();

  int Frames() const { return frames_.load(); }
  // Whether a frame was synchronised off the UI thread (false until one was synchronised at all).
  bool Threaded() const { return synced_.load() && offUiThread_.load(); }
  bool Synced() const { return synced_.load(); }
  // Asks for a frame and waits (bounded) until one more than now has been swapped.
  bool NextFrame(int timeoutMs = 20000);

 private:
  QQuickWindow& window_;
  const std::thread::id ui_;
  std::atomic<int> frames_{0};
  std::atomic<bool> synced_{false};
  std::atomic<bool> offUiThread_{false};
  QMetaObject::Connection sync_;
  QMetaObject::Connection swap_;
};

}  // namespace velkorand::tests
