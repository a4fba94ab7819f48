#pragma once
// One stroke drawing of the launcher's icon sets, in a 24 × 24 design box, parsed once from its
// path data and shared by every Icon that shows it. Immutable after creation; made and read on
// the UI thread.
#include <QObject>
#include <QPainterPath>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <string_view>

namespace velkorand::launcher {

class IconGeometry : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Icon geometries come from Icons and AccountIcons")
  Q_PROPERTY(QString name READ Name CONSTANT)

 public:
  // Throws core::hud::IconPathError when the data can't be read.
  IconGeometry(std::string_view name, std::string_view data, QObject* parent);

  QString Name() const { return name_; }
  const QPainterPath& Path() const { return path_; }

 private:
  QString name_;
  QPainterPath path_;
};

}  // namespace velkorand::launcher
