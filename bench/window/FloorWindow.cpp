// A plain Qt Quick window of the launcher's size (1180 × 760) with one filled rectangle: what
// any Qt Quick program costs before it draws anything of its own. Prints its first frame the
// way the launcher does and, with LAUNCHER_SPIKE_EXIT=frame, ends after it.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/base/ProcessStat.h"

int main(int argc, char* argv[]) {
  QGuiApplication application(argc, argv);
  QQuickWindow window;
  window.resize(1180, 760);
  window.setColor(QColor(0x0b, 0x0f, 0x14));
  bool first = true;
  QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&]() {
    if (!first) return;
    first = false;
    const auto self = velkorand::launcher::core::base::ProcessStat::Of(::getpid());
    std::printf("first-frame-ms %lld\n", self ? std::llround(self->SinceStart().count()) : -1LL);
    std::fflush(stdout);
    const char* spike = std::getenv("LAUNCHER_SPIKE_EXIT");
    if (spike != nullptr && std::strcmp(spike, "frame") == 0) window.close();
  }, Qt::QueuedConnection);
  window.show();
  return QGuiApplication::exec();
}
