/*
 * Turns a left press into a signal and carries the tag by which a listener can tell one area from
 * another.
 */
#include "launcher/app/main/ChromeHandle.h"

#include <QMouseEvent>

namespace velkorand::launcher {

ChromeHandle::ChromeHandle(QQuickItem* parent) : QQuickItem(parent) { setAcceptedMouseButtons(Qt::LeftButton); }

void ChromeHandle::SetTag(const QString& tag) {
  if (tag_ == tag) return;
  tag_ = tag;
  emit tagChanged();
}

void ChromeHandle::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    // Left unaccepted, the press can go on to an item beneath.
    event->ignore();
    return;
  }
  event->accept();
  emit pressed();
}

}  // namespace velkorand::launcher
