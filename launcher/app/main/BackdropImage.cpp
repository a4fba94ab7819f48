#include "launcher/app/main/BackdropImage.h"

#include <QImage>
#include <QImageReader>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>

namespace velkorand::launcher {

BackdropImage::BackdropImage(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void BackdropImage::SetSource(const QString& source) {
  if (source_ == source) return;
  source_ = source;
  // The header alone: the pixels are decoded when the item knows how large it is drawn.
  const QSize size = QImageReader(source_).size();
  pictureSize_ = size.isValid() ? size : QSize();
  image_ = QImage();
  textureSize_ = QSize();
  emit sourceChanged();
  Prepare();
  update();
}

void BackdropImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  Prepare();
}

void BackdropImage::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) Prepare();
}

QImage BackdropImage::Decode(const QSize& size) const {
  QImageReader reader(source_);
  if (size != pictureSize_) reader.setScaledSize(size);
  return reader.read();
}

void BackdropImage::Prepare() {
  if (window() == nullptr || pictureSize_.isEmpty() || width() <= 0 || height() <= 0) return;
  const QSize wanted = DecodeSize(pictureSize_, size() * window()->effectiveDevicePixelRatio());
  const QSize held = image_.isNull() ? textureSize_ : image_.size();
  if (!held.isEmpty() && wanted.width() <= held.width() && wanted.height() <= held.height()) return;
  QImage image = Decode(wanted);
  if (image.isNull()) return;
  image_ = std::move(image);
  update();
}

QRectF BackdropImage::CoverSource(const QSizeF& picture, const QSizeF& target) {
  if (picture.isEmpty() || target.isEmpty()) return QRectF();
  const double scale = std::max(target.width() / picture.width(), target.height() / picture.height());
  const QSizeF shown(target.width() / scale, target.height() / scale);
  return QRectF((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2, shown.width(),
                shown.height());
}

QSize BackdropImage::DecodeSize(const QSize& picture, const QSizeF& target) {
  if (picture.isEmpty() || target.isEmpty()) return QSize();
  const double scale = std::max(target.width() / picture.width(), target.height() / picture.height());
  // Eighths: a window that grows a little doesn't decode the picture again, one that grows a lot
  // does at most a few times. The small tolerance keeps an exact eighth from rounding up.
  const double eighths = std::ceil(scale * 8 - 1e-9) / 8;
  if (eighths >= 1) return picture;
  return QSize(std::max(1, static_cast<int>(std::ceil(picture.width() * eighths))),
               std::max(1, static_cast<int>(std::ceil(picture.height() * eighths))));
}

QSGNode* BackdropImage::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  if (pictureSize_.isEmpty() || width() <= 0 || height() <= 0) {
    delete old;
    textureSize_ = QSize();
    return nullptr;
  }
  auto* node = static_cast<QSGImageNode*>(old);
  if (node == nullptr) {
    node = window()->createImageNode();
    node->setOwnsTexture(true);
    textureSize_ = QSize();
    // A scene graph made anew (the window was hidden and shown) needs the picture again.
    if (image_.isNull()) image_ = Decode(DecodeSize(pictureSize_, size() * window()->effectiveDevicePixelRatio()));
  }
  if (!image_.isNull()) {
    // The texture takes the decoded pixels over; nothing here keeps them.
    node->setTexture(window()->createTextureFromImage(image_));
    textureSize_ = image_.size();
    image_ = QImage();
  }
  if (textureSize_.isEmpty()) {
    delete node;
    return nullptr;
  }
  node->setFiltering(QSGTexture::Linear);
  node->setRect(boundingRect());
  node->setSourceRect(CoverSource(QSizeF(textureSize_), size()));
  return node;
}

}  // namespace velkorand::launcher
