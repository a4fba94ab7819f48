#pragma once
// Keeps the legal page's notice box as high as makes the page fill the window's page area (the
// nearest enclosing Flickable), within the bounds and the half-unit slack of NoticeBoxFit. It
// measures after every frame's layout while it is active and the box shows, and sets the box's
// `maxHeight`; a change of that lays the page out again and the slack ends the cycle. It sits in
// the view, whose enclosing scroller it looks for. UI thread only.
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velkorand::launcher {

class NoticeBoxFitter : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  // The frame around the box, and the box: an item with a `maxHeight` property.
  Q_PROPERTY(QQuickItem* frame READ Frame WRITE SetFrame NOTIFY frameChanged)
  Q_PROPERTY(QQuickItem* box READ Box WRITE SetBox NOTIFY boxChanged)
  Q_PROPERTY(bool active READ Active WRITE SetActive NOTIFY activeChanged)

 public:
  explicit NoticeBoxFitter(QQuickItem* parent = nullptr);

  QQuickItem* Frame() const { return frame_; }
  QQuickItem* Box() const { return box_; }
  bool Active() const { return active_; }
  void SetFrame(QQuickItem* frame);
  void SetBox(QQuickItem* box);
  void SetActive(bool active);

  // Measures once and sets the box's limit when it should change.
  void Fit();

 signals:
  void frameChanged();
  void boxChanged();
  void activeChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void Follow(QQuickWindow* window);
  QQuickItem* Scroller() const;

  QPointer<QQuickItem> frame_;
  QPointer<QQuickItem> box_;
  bool active_ = false;
  QMetaObject::Connection frames_;
};

}  // namespace velkorand::launcher
