#include "launcher/app/WindowFocus.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace velkorand::launcher {

void WindowFocus::BringForward(QWindow* window) {
  if (window == nullptr) return;
  const Qt::WindowStates states = window->windowStates();
  if (states.testFlag(Qt::WindowMinimized)) window->setWindowStates(states & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->requestActivate();
}

std::function<void()> WindowFocus::OnFocusFor(QWindow* window) {
  return [target = QPointer<QWindow>(window)] {
    // The window may be closing on the UI thread right now, so it is looked at only there; the
    // application object lives on that thread until the listener has been disposed.
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;
    QMetaObject::invokeMethod(app, [target] { BringForward(target.data()); }, Qt::QueuedConnection);
  };
}

}  // namespace velkorand::launcher
