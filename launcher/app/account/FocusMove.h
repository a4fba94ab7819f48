#pragma once
// Moves the keyboard focus to a box of an account screen after the notification that asked for
// it has been handled: the move is posted, and when it runs it focuses the box only if the box
// still shows and is enabled, without selecting its text. UI thread only; QML reaches it as the
// singleton FocusMove.
#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velkorand::launcher {

class FocusMove : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit FocusMove(QObject* parent = nullptr) : QObject(parent) {}

  Q_INVOKABLE static void post(QQuickItem* item);
};

}  // namespace velkorand::launcher
