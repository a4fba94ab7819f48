#pragma once
// One listed notice of the legal page: what its row and its reading panel show, and the command
// that opens it. Immutable once made; owned by the licences view model. UI thread only.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "launcher/app/hud/Command.h"
#include "launcher/core/legal/Notice.h"

namespace velkorand::launcher {

class NoticeRow : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Rows are made by the licences view model")
  Q_PROPERTY(QString Title READ Title CONSTANT)
  Q_PROPERTY(QString Version READ Version CONSTANT)
  Q_PROPERTY(bool HasVersion READ HasVersion CONSTANT)
  Q_PROPERTY(QString Licence READ Licence CONSTANT)
  Q_PROPERTY(QString LicenceLine READ LicenceLine CONSTANT)
  Q_PROPERTY(QString Detail READ Detail CONSTANT)
  Q_PROPERTY(bool HasDetail READ HasDetail CONSTANT)
  Q_PROPERTY(QString Text READ Text CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Open READ Open CONSTANT)

 public:
  NoticeRow(const core::legal::Notice& notice, std::function<void(NoticeRow*)> open, QObject* parent = nullptr);

  QString Title() const { return title_; }
  QString Version() const { return version_; }
  bool HasVersion() const { return !version_.isEmpty(); }
  QString Licence() const { return licence_; }
  QString LicenceLine() const { return QStringLiteral("Licence: ") + licence_; }
  QString Detail() const { return detail_; }
  bool HasDetail() const { return !detail_.isEmpty(); }
  // The notice's texts without their trailing blanks, one empty line between two.
  QString Text() const { return text_; }
  Command* Open() const { return open_; }

 private:
  QString title_;
  QString version_;
  QString licence_;
  QString detail_;
  QString text_;
  Command* open_;
};

}  // namespace velkorand::launcher
