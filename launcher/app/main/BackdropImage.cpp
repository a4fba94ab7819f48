#include "launcher/app/main/BackdropImage.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>

namespace velkorand::launcher {

BackdropImage::BackdropImage(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void BackdropImage::SetSource(const QString& source) {
  if (source_ == source) return;
  source_ = source;
  image_ = QImage(source);
  pictureSize_ = image_.size();
  textureStale_ = true;
  emit sourceChanged();
  update();
}

QRectF BackdropImage::CoverSource(const QSizeF& picture, const QSizeF& target) {
  if (picture.isEmpty() || target.isEmpty()) return QRectF();
  const double scale = std::max(target.width() / picture.width(), target.height() / picture.height());
  const QSizeF shown(target.width() / scale, target.height() / scale);
  return QRectF((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2, shown.width(),
                shown.height());
}

QSGNode* BackdropImage::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  if (pictureSize_.isEmpty() || width() <= 0 || height() <= 0) {
    delete old;
    return nullptr;
  }
  auto* node = static_cast<QSGImageNode*>(old);
  if (node == nullptr) {
    node = window()->createImageNode();
    node->setOwnsTexture(true);
    textureStale_ = true;
  }
  if (textureStale_) {
    // A scene graph made anew (the window was hidden and shown) needs the picture again.
    if (image_.isNull()) image_ = QImage(source_);
    if (image_.isNull()) {
      delete node;
      return nullptr;
    }
    node->setTexture(window()->createTextureFromImage(image_));
    image_ = QImage();
    textureStale_ = false;
  }
  node->setFiltering(QSGTexture::Linear);
  node->setRect(boundingRect());
  node->setSourceRect(CoverSource(QSizeF(pictureSize_), size()));
  return node;
}

}  // namespace velkorand::launcher
