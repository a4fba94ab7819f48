#include "launcher/app/account/SaveDialogEnter.h"

#include <QKeyEvent>
#include <QMetaObject>
#include <QQuickItem>
#include <QTimer>

namespace velkorand::launcher {
namespace {

// The object name Qt Quick Dialogs gives the file name box of its own file dialog.
constexpr char NameBoxName[] = "fileNameTextField";

QQuickItem* Below(QQuickItem* item) {
  if (item == nullptr) return nullptr;
  if (item->objectName() == QLatin1String(NameBoxName) && item->isVisible()) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = Below(child)) return found;
  }
  return nullptr;
}

}  // namespace

SaveDialogEnter::SaveDialogEnter(QObject* dialog, QQuickWindow* window)
    : QObject(dialog), dialog_(dialog), window_(window) {
  if (!window_) return;
  window_->installEventFilter(this);
  // The dialog's items are made while it opens; a few turns of the loop at most.
  FocusNameBox(20);
}

SaveDialogEnter::~SaveDialogEnter() {
  if (window_) window_->removeEventFilter(this);
}

QQuickItem* SaveDialogEnter::NameBox(QQuickWindow& window) { return Below(window.contentItem()); }

void SaveDialogEnter::FocusNameBox(int triesLeft) {
  QTimer::singleShot(0, this, [this, triesLeft] {
    QQuickWindow* quick = Quick();
    if (quick == nullptr) return;
    if (QQuickItem* box = NameBox(*quick)) {
      box->forceActiveFocus(Qt::PopupFocusReason);
      return;
    }
    if (triesLeft > 1) FocusNameBox(triesLeft - 1);
  });
}

bool SaveDialogEnter::eventFilter(QObject* watched, QEvent* event) {
  QQuickWindow* quick = event->type() == QEvent::KeyPress && watched == window_.data() ? Quick() : nullptr;
  if (quick != nullptr && dialog_) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      QQuickItem* focus = quick->activeFocusItem();
      if (focus != nullptr && focus->objectName() == QLatin1String(NameBoxName)) {
        // The box hands a typed name to the dialog as the key ends its editing: accept after that.
        QMetaObject::invokeMethod(dialog_, "accept", Qt::QueuedConnection);
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace velkorand::launcher
