#pragma once
// One row of the server picker: a granted game server and the minimum client version its status
// last named. Owned by the picker's view model; UI thread only.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <string>

#include "launcher/core/account/AccountGrants.h"
#include "launcher/core/base/Signal.h"

namespace velkorand::launcher {

class ServerItem : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Rows are made by the picker")
  Q_PROPERTY(QString DisplayName READ QDisplayName CONSTANT)
  Q_PROPERTY(QString MinVersion READ QMinVersion NOTIFY MinVersionChanged)
  Q_PROPERTY(bool HasMinVersion READ HasMinVersion NOTIFY HasMinVersionChanged)

 public:
  explicit ServerItem(core::account::GrantedServer server, QObject* parent = nullptr);

  const core::account::GrantedServer& Server() const { return server_; }
  const std::string& DisplayName() const { return server_.DisplayName; }
  const std::string& MinVersion() const { return minVersion_; }
  bool HasMinVersion() const { return !minVersion_.empty(); }

  // Announces "MinVersion", then "HasMinVersion", when the text changes.
  void SetMinVersion(const std::string& text);

  core::base::Signal<std::string> PropertyChanged;

 signals:
  void MinVersionChanged();
  void HasMinVersionChanged();

 private:
  QString QDisplayName() const { return QString::fromStdString(server_.DisplayName); }
  QString QMinVersion() const { return QString::fromStdString(minVersion_); }

  core::account::GrantedServer server_;
  std::string minVersion_;
};

}  // namespace velkorand::launcher
