/*
 * Both signal handlers run on whichever thread emits the signal and only write atomics, which the
 * UI thread reads. NextFrame() polls the swap counter while the event loop keeps running.
 */
#include "tests/support/qt/RenderThreadProbe.h"

#include <QTest>

namespace velkorand::tests {

RenderThreadProbe::RenderThreadProbe(QQuickWindow& window) : window_(window), ui_(std::this_thread::get_id()) {
  // Direct connections: the signals come from the render thread when there is one.
  sync_ = QObject::connect(
      &window, &QQuickWindow::beforeSynchronizing, &window,
      [this] {
        // Written before synced_: Threaded() reads synced_ first, so once it sees a synchronised
        // frame it also sees that frame's thread.
        if (std::this_thread::get_id() != ui_) offUiThread_ = true;
        synced_ = true;
      },
      Qt::DirectConnection);
  swap_ = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] { ++frames_; }, Qt::DirectConnection);
}

RenderThreadProbe::~RenderThreadProbe() {
  QObject::disconnect(sync_);
  QObject::disconnect(swap_);
}

void RenderThreadProbe::UseThreadedRendering() {
  qputenv("QSG_RENDER_LOOP", "threaded");
  qputenv("QSG_RHI_BACKEND", "opengl");
  qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
}

bool RenderThreadProbe::NextFrame(int timeoutMs) {
  // Read before update(), so a swap that comes right after the request is still counted.
  const int seen = frames_.load();
  window_.update();
  return QTest::qWaitFor([&] { return frames_.load() > seen; }, timeoutMs);
}

}  // namespace velkorand::tests
