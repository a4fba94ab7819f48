#pragma once
// Shows the hand pointer (or the not-allowed one) over the area it covers, as a button's
// "cursor: hand" does; it takes no input itself. Kept in C++ because qmllint of Qt 6.4 can't
// check the cursor enumeration in QML. UI thread only.
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velkorand::launcher {

class PointerShape : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool allowed READ Allowed WRITE SetAllowed NOTIFY allowedChanged)

 public:
  explicit PointerShape(QQuickItem* parent = nullptr);

  bool Allowed() const { return allowed_; }
  void SetAllowed(bool allowed);

 signals:
  void allowedChanged();

 private:
  bool allowed_ = true;
};

}  // namespace velkorand::launcher
