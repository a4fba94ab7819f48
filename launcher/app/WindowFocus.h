#pragma once
// What the running launcher does when a second start asks for the focus: the main window comes
// back from the taskbar if it was minimised, is shown, raised and given the input focus.
// BringForward runs on the UI thread only; OnFocusFor makes the listener's callback, which may
// be called from any thread and posts BringForward to the window's (UI) thread.
#include <QPointer>
#include <QWindow>

#include <functional>

namespace velkorand::launcher {

class WindowFocus {
 public:
  // Nothing when there is no window.
  static void BringForward(QWindow* window);

  // The focus listener's callback for `window`; made on the UI thread. A window that is gone
  // by the time the posted call runs is left alone.
  static std::function<void()> OnFocusFor(QWindow* window);
};

}  // namespace velkorand::launcher
