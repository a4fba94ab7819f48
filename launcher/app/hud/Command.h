#pragma once
// The one command type through which a view model hands a button its action: no parameter, no
// result, no enabled state (a button's enabled state is bound to its own view-model flag).
// Executing runs the action at once on the calling thread; the command blocks nothing, so two
// quick clicks run it twice. Made and executed on the UI thread.
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace velkorand::launcher {

class Command : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Commands are made by their view models")

 public:
  explicit Command(std::function<void()> action, QObject* parent = nullptr);

  // Runs the action; what it throws reaches the caller unchanged. The parameter is ignored.
  void Execute(const QVariant& parameter = {});
  bool CanExecute(const QVariant& parameter = {}) const;

  // The path of a button's click in QML. Nothing may unwind through the QML engine, so a failure
  // of the action is reported as a fault here instead of reaching the caller.
  Q_INVOKABLE void execute(const QVariant& parameter = {});
  Q_INVOKABLE bool canExecute(const QVariant& parameter = {}) const;

 signals:
  // Never raised: a command is always executable.
  void canExecuteChanged();

 private:
  std::function<void()> action_;
};

}  // namespace velkorand::launcher
