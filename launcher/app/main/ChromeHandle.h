#pragma once
// A transparent area of the main window's own chrome that takes the left button: the title strip
// (no edge: it moves the window) or one of the resize grips (the edge it resizes). It only says
// it was pressed; the window decides what a press does. UI thread only.
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkorand::launcher {

class ChromeHandle : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  // "" for the title strip; else the edge's name: NorthWest, North, NorthEast, West, East,
  // SouthWest, South or SouthEast.
  Q_PROPERTY(QString tag READ Tag WRITE SetTag NOTIFY tagChanged)

 public:
  explicit ChromeHandle(QQuickItem* parent = nullptr);

  const QString& Tag() const { return tag_; }
  void SetTag(const QString& tag);

 signals:
  void tagChanged();
  void pressed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QString tag_;
};

}  // namespace velkorand::launcher
