#pragma once
// The layer effect through which an OctBorder draws its child: the child's layer texture laid
// down in strips one device pixel tall across the corner cuts (one strip for the straight part
// between them), each as wide as the border's inner octagon at that height. Qt Quick clips to
// rectangles only, and the software renderer draws no custom geometry, so strips of an image
// are what cuts the corners on every renderer. Made by the border's layer; UI thread (its node is
// made and drawn on the render thread).
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QSGTextureProvider;

namespace velkorand::launcher {

class OctBorderClip : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariant source READ Source WRITE SetSource NOTIFY sourceChanged)

 public:
  explicit OctBorderClip(QQuickItem* parent = nullptr);

  QVariant Source() const { return source_; }
  void SetSource(const QVariant& source);

 signals:
  void sourceChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  QVariant source_;
  QPointer<QQuickItem> sourceItem_;
  QPointer<QSGTextureProvider> provider_;
  QMetaObject::Connection borderWatch_;
  QMetaObject::Connection providerWatch_;
};

}  // namespace velkorand::launcher
