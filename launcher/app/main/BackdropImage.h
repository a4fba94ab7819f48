#pragma once
// The window's backdrop picture, shown uniform-to-fill: scaled to cover the whole item and cut
// evenly at the sides that overflow. One texture per window, owned by its scene-graph node, so it
// goes with the window's scene graph. UI thread (drawing on the render thread).
#include <QImage>
#include <QQuickItem>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkorand::launcher {

class BackdropImage : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  // A resource path (":/…") or a file.
  Q_PROPERTY(QString source READ Source WRITE SetSource NOTIFY sourceChanged)

 public:
  explicit BackdropImage(QQuickItem* parent = nullptr);

  const QString& Source() const { return source_; }
  void SetSource(const QString& source);
  bool Loaded() const { return !pictureSize_.isEmpty(); }

  // The part of a picture of `picture` size that covers `target` uniform-to-fill.
  static QRectF CoverSource(const QSizeF& picture, const QSizeF& target);

 signals:
  void sourceChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 private:
  QString source_;
  // The decoded picture waits only until its texture is made: the scene graph keeps its own copy.
  QImage image_;
  QSize pictureSize_;
  bool textureStale_ = true;
};

}  // namespace velkorand::launcher
