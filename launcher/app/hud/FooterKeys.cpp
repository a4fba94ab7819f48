#include "launcher/app/hud/FooterKeys.h"

#include <QKeyEvent>
#include <QQuickItem>

#include "launcher/app/hud/StepFooter.h"
#include "launcher/core/base/Faults.h"

namespace velkorand::launcher {
namespace {

// A push button: Enter presses it. A check box is toggled by Space alone, so Enter on it goes to
// the footer's default button, as it does from a text box.
bool IsButton(const QQuickItem* item) {
  return item != nullptr && item->inherits("QQuickAbstractButton") && !item->property("checkable").toBool();
}

}  // namespace

FooterKeys::FooterKeys(QQuickWindow* window) : QObject(window), window_(window) {
  setObjectName(QStringLiteral("FooterKeys"));
  // Keys reach the root item only when the focused item and its parents left them unhandled.
  window->contentItem()->installEventFilter(this);
}

FooterKeys& FooterKeys::Of(QQuickWindow* window) {
  if (auto* existing = window->findChild<FooterKeys*>(QStringLiteral("FooterKeys"), Qt::FindDirectChildrenOnly)) {
    return *existing;
  }
  return *new FooterKeys(window);
}

void FooterKeys::Add(StepFooter* footer) {
  std::erase_if(footers_, [](const QPointer<StepFooter>& f) { return f.isNull(); });
  for (const QPointer<StepFooter>& known : footers_) {
    if (known == footer) return;
  }
  footers_.emplace_back(footer);
}

void FooterKeys::Press(QQuickItem* button) {
  core::base::RunReportingFaults("default button", [&] { QMetaObject::invokeMethod(button, "clicked"); });
}

bool FooterKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || window_.isNull()) return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  const bool escape = key->key() == Qt::Key_Escape;
  const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
  if ((!enter && !escape) || !plain) {
    return QObject::eventFilter(watched, event);
  }
  QQuickItem* target = nullptr;
  QQuickItem* focused = window_->activeFocusItem();
  if (enter && IsButton(focused) && focused->isVisible() && focused->isEnabled()) {
    target = focused;
  } else {
    for (const QPointer<StepFooter>& footer : footers_) {
      if (footer.isNull() || !footer->isVisible()) continue;
      target = enter ? footer->DefaultButton() : footer->CancelButton();
      if (target != nullptr) break;
    }
  }
  if (target == nullptr) return QObject::eventFilter(watched, event);
  Press(target);
  event->accept();
  return true;
}

}  // namespace velkorand::launcher
