#pragma once
// Enter in the file name box of Qt Quick's own file dialog saves, as in every save dialog (the
// dialog drawn inside the window ignores it; a platform's dialog, a window of its own, handles
// Enter itself and never reaches this filter). Watches the dialog's parent window while the
// dialog shows and puts the keyboard in the name box when it opens. UI thread only.
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QWindow>

namespace velkorand::launcher {

class SaveDialogEnter final : public QObject {
  Q_OBJECT

 public:
  // Goes with the dialog (its parent); stops watching the window then.
  SaveDialogEnter(QObject* dialog, QQuickWindow* window);
  ~SaveDialogEnter() override;

  // The name box of the dialog drawn in the window, or null (a platform dialog, or not yet shown).
  static QQuickItem* NameBox(QQuickWindow& window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FocusNameBox(int triesLeft);

  QPointer<QObject> dialog_;
  // As a plain window: it also hears events while its Quick part is already gone.
  QPointer<QWindow> window_;
  QQuickWindow* Quick() const { return qobject_cast<QQuickWindow*>(window_.data()); }
};

}  // namespace velkorand::launcher
