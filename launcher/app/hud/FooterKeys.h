#pragma once
// Enter and Escape for a window's step footers, as default and cancel buttons behave: Enter
// presses the focused button when a push button has focus (not a check box), else the Forward button of the first
// shown footer whose Forward shows enabled; Escape presses the Back button likewise. Footers
// on hidden screens count for nothing, so two screens never fight over a key. One per window,
// made by the first footer shown in it; it sees only keys the focused item left unhandled.
// UI thread only.
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <vector>

namespace velkorand::launcher {

class StepFooter;

class FooterKeys : public QObject {
  Q_OBJECT

 public:
  // The window's instance, made on first use.
  static FooterKeys& Of(QQuickWindow* window);
  void Add(StepFooter* footer);

  // Presses a button as a click would: its clicked signal, so its command runs.
  static void Press(QQuickItem* button);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit FooterKeys(QQuickWindow* window);

  QPointer<QQuickWindow> window_;
  std::vector<QPointer<StepFooter>> footers_;
};

}  // namespace velkorand::launcher
