#pragma once
// One source of the logs page (the launcher's logs or the game's): its folder, whether that
// folder can be opened yet, and its files. Never changes after it is made; owned by the logs
// page's model; UI thread only.
#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <string>
#include <vector>

#include "launcher/app/hud/Command.h"
#include "launcher/app/logs/LogFileItem.h"
#include "launcher/core/files/FolderAction.h"

namespace velkorand::launcher {

class LogSourceItem : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Rows are made by the logs page")
  Q_PROPERTY(QString Title READ QTitle CONSTANT)
  Q_PROPERTY(QString Folder READ QFolder CONSTANT)
  Q_PROPERTY(QQmlListProperty<velkorand::launcher::LogFileItem> Files READ QFiles CONSTANT)
  Q_PROPERTY(QString OpenReason READ QOpenReason CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Open READ Open CONSTANT)
  Q_PROPERTY(bool CanOpen READ CanOpen CONSTANT)
  Q_PROPERTY(QString OpenName READ QOpenName CONSTANT)
  Q_PROPERTY(bool IsEmpty READ IsEmpty CONSTANT)

 public:
  // `files` become children of this item; `open` is called with the folder.
  LogSourceItem(std::string title, std::string folder, std::vector<LogFileItem*> files,
                core::files::FolderState state, std::function<void(const std::string&)> open,
                QObject* parent = nullptr);

  const std::string& Title() const { return title_; }
  const std::string& Folder() const { return folder_; }
  const std::vector<LogFileItem*>& Files() const { return files_; }
  const std::string& OpenReason() const { return state_.Reason; }
  Command* Open() const { return open_; }
  bool CanOpen() const { return state_.CanOpen; }
  std::string OpenName() const;
  bool IsEmpty() const { return files_.empty(); }

 private:
  QString QTitle() const { return QString::fromStdString(title_); }
  QString QFolder() const { return QString::fromStdString(folder_); }
  QQmlListProperty<LogFileItem> QFiles() { return QQmlListProperty<LogFileItem>(this, &shownFiles_); }
  QString QOpenReason() const { return QString::fromStdString(state_.Reason); }
  QString QOpenName() const { return QString::fromStdString(OpenName()); }

  std::string title_;
  std::string folder_;
  std::vector<LogFileItem*> files_;
  QList<LogFileItem*> shownFiles_;
  core::files::FolderState state_;
  Command* open_;
};

}  // namespace velkorand::launcher
