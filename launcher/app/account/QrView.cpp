/*
 * Encodes the text once when it changes and keeps the result in code_, from which both the
 * measuring and the painting work. Measuring is in layout units and picks a whole number of units
 * per module; painting is in device pixels and picks a whole number of pixels per module, so the
 * drawn square can be smaller than the item. Changes of text or maximum size renew the implicit
 * size, while changes of text, colour, geometry, scale or window ask for a repaint.
 */
#include "launcher/app/account/QrView.h"

#include <QByteArray>
#include <QImage>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>

namespace velkorand::launcher {
namespace {

using core::account::QrCode;

constexpr int QuietModules = 4;

}  // namespace

QrView::QrView(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

std::optional<QrCode> QrView::Encode(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const QByteArray bytes = text.toUtf8();
  try {
    return QrCode::Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                    static_cast<std::size_t>(bytes.size())));
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

int QrView::ModulePixels(int size, double pixels) {
  // With 200 pixels and 37 modules, 200 / 45 = 4.44 gives 4. The floor of 1 keeps the picture from
  // being empty, though it may then be larger than the room.
  return std::max(1, static_cast<int>(std::floor(pixels / (size + 2 * QuietModules))));
}

double QrView::Measure(double availableWidth, double availableHeight) const {
  if (!code_) return 0;
  const int whole = code_->Size() + 2 * QuietModules;
  const double room = std::min({availableWidth, availableHeight, maximumWidth_, maximumHeight_});
  // For a span of 45, a room of 142 gives 3 units and a side of 135, and a room of 500 is capped
  // at 4 units, 180. Without any limit it takes 4 as well. A room below 45 still answers 45, so
  // the result can exceed what was offered.
  const double units = std::isinf(room) ? 4 : std::clamp(std::floor(room / whole), 1.0, 4.0);
  return whole * units;
}

double QrView::LeastSide() const { return code_ ? (code_->Size() + 2 * QuietModules) * 2.0 : 0; }

void QrView::SetText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  // Replaced before textChanged goes out, because the modules property notifies through that same
  // signal and would otherwise be read stale.
  code_ = Encode(text_);
  emit textChanged();
  Remeasure();
  update();
}

void QrView::SetDark(const QColor& colour) {
  if (dark_ == colour) return;
  dark_ = colour;
  emit darkChanged();
  update();
}

void QrView::SetLight(const QColor& colour) {
  if (light_ == colour) return;
  light_ = colour;
  emit lightChanged();
  update();
}

void QrView::SetMaximumWidth(double value) {
  if (maximumWidth_ == value) return;
  maximumWidth_ = value;
  emit maximumWidthChanged();
  Remeasure();
}

void QrView::SetMaximumHeight(double value) {
  if (maximumHeight_ == value) return;
  maximumHeight_ = value;
  emit maximumHeightChanged();
  Remeasure();
}

void QrView::Remeasure() {
  const double side = Measure(std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
  setImplicitSize(side, side);
}

void QrView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // Moves count too, not just resizes: the shift onto whole device pixels depends on the position.
  update();
}

void QrView::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange) update();
}

QSGNode* QrView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGImageNode*>(old);
  // A default QColor is invalid, so nothing is drawn until both colours are set. Returning null
  // after deleting the old node takes the picture off the screen.
  if (!code_ || !dark_.isValid() || !light_.isValid() || window() == nullptr || width() <= 0 || height() <= 0) {
    delete node;
    return nullptr;
  }
  const double scale = window()->effectiveDevicePixelRatio();
  const int n = code_->Size();
  const int whole = n + 2 * QuietModules;
  // A 135-unit item at scale 1.5 has 202.5 device pixels; over 45 modules that is 4 each, so the
  // picture is 180 pixels and covers 120 units.
  const int m = ModulePixels(n, std::min(width(), height()) * scale);
  // The picture in device pixels: each module an m-by-m block, each dark run one rectangle.
  QImage picture(whole * m, whole * m, QImage::Format_ARGB32_Premultiplied);
  picture.fill(light_);
  const QRgb dark = dark_.rgba64().toArgb32();
  // The image format stores premultiplied colours, and the pixels are written raw below, without
  // Qt converting them.
  const QRgb darkPremultiplied = qPremultiply(dark);
  const QrCode::Grid& modules = code_->Modules();
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      if (!modules[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]) continue;
      for (int row = 0; row < m; ++row) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine((y + QuietModules) * m + row));
        std::fill(line + (x + QuietModules) * m, line + (x + QuietModules + 1) * m, darkPremultiplied);
      }
    }
  }
  if (node == nullptr) {
    node = window()->createImageNode();
    // The node owns its texture: the one a new picture replaces goes at once, the last one with
    // the node, both on the render thread.
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Nearest);
  }
  node->setTexture(window()->createTextureFromImage(picture));
  const double side = whole * m / scale;
  // The square starts on a whole device pixel even when the view sits between two.
  const QPointF scene = mapToScene(QPointF(0, 0));
  // At scale 1.5 a scene x of 10.3 is device pixel 15.45; it rounds to 15, so the shift is -0.3
  // units.
  const QPointF shift((std::round(scene.x() * scale) - scene.x() * scale) / scale,
                      (std::round(scene.y() * scale) - scene.y() * scale) / scale);
  node->setRect(QRectF(shift, QSizeF(side, side)));
  return node;
}

}  // namespace velkorand::launcher
