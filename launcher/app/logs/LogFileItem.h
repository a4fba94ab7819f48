#pragma once
// One log file of the logs page: its name, when it was last written and how big it is, and
// whether it is the file shown. Owned by the logs page's model; UI thread only.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <string>

#include "launcher/app/hud/Command.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/logs/LogCatalog.h"

namespace velkorand::launcher {

class LogFileItem : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Rows are made by the logs page")
  Q_PROPERTY(QString SourceTitle READ QSourceTitle CONSTANT)
  Q_PROPERTY(QString Name READ QName CONSTANT)
  Q_PROPERTY(QString Detail READ QDetail CONSTANT)
  Q_PROPERTY(QString AutomationName READ QAutomationName CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Select READ Select CONSTANT)
  Q_PROPERTY(bool IsSelected READ IsSelected NOTIFY IsSelectedChanged)

 public:
  // `select` is called with this item when the user picks it.
  LogFileItem(std::string sourceTitle, core::logs::LogFile file, std::function<void(LogFileItem*)> select,
              QObject* parent = nullptr);

  const std::string& SourceTitle() const { return sourceTitle_; }
  const core::logs::LogFile& File() const { return file_; }
  const std::string& Name() const { return file_.Name; }
  // Local last-write time "yyyy-MM-dd HH:mm", " · ", and the size.
  const std::string& Detail() const { return detail_; }
  std::string AutomationName() const;
  Command* Select() const { return select_; }
  bool IsSelected() const { return isSelected_; }
  // Announces "IsSelected" when the flag changes.
  void SetIsSelected(bool selected);

  // The local time of `time` as the list shows it.
  static std::string LocalMinute(std::chrono::system_clock::time_point time);

  core::base::Signal<std::string> PropertyChanged;

 signals:
  void IsSelectedChanged();

 private:
  QString QSourceTitle() const { return QString::fromStdString(sourceTitle_); }
  QString QName() const { return QString::fromStdString(file_.Name); }
  QString QDetail() const { return QString::fromStdString(detail_); }
  QString QAutomationName() const { return QString::fromStdString(AutomationName()); }

  std::string sourceTitle_;
  core::logs::LogFile file_;
  std::string detail_;
  Command* select_;
  bool isSelected_ = false;
};

}  // namespace velkorand::launcher
