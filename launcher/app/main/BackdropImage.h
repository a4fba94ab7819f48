#pragma once
// The window's backdrop picture, shown uniform-to-fill: scaled to cover the whole item and cut
// evenly at the sides that overflow. The picture is decoded only as large as the item needs
// (rounded up to the next eighth of its full size, never larger than it), on this thread when the
// item gets its window or outgrows the picture; one texture per window, owned by its scene-graph
// node, so it goes with the window's scene graph and no decoded copy stays behind it. UI thread
// (drawing on the render thread).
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
  // The size to decode a picture of `picture` size at for covering `target` device pixels: the
  // covering scale rounded up to an eighth, the full size from a scale of 1 on; empty when
  // either size is.
  static QSize DecodeSize(const QSize& picture, const QSizeF& target);

 signals:
  void sourceChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  // The picture at the size the item now needs, unless the texture or the waiting picture is large
  // enough already.
  void Prepare();
  QImage Decode(const QSize& size) const;

  QString source_;
  // The picture's full size, read from its header when the source is set.
  QSize pictureSize_;
  // The decoded picture waits only until its texture is made: the scene graph keeps its own copy.
  QImage image_;
  // The size of the picture the current texture holds (render thread, with the UI thread waiting).
  QSize textureSize_;
};

}  // namespace velkorand::launcher
