/*
 * Stretches a cached bitmap over the item through one scene graph image node. The orientation
 * setter and geometry changes request an update; updatePaintNode then creates, adjusts or drops
 * the node, and compares textureOrientation_ with orientation_ so that a resize changes the
 * rectangle without making the texture again.
 */
#include "launcher/app/hud/RailStreak.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QTransform>

#include "launcher/app/hud/GlassBitmaps.h"
#include "launcher/core/hud/GlassArt.h"

namespace velkorand::launcher {

RailStreak::RailStreak(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
  setAcceptedMouseButtons(Qt::NoButton);
}

void RailStreak::SetOrientation(Orientation orientation) {
  if (orientation_ == orientation) return;
  orientation_ = orientation;
  emit orientationChanged();
  update();
}

QImage RailStreak::Bitmap(Orientation orientation) {
  // Both statics are initialised once, even with concurrent callers. The vertical one comes first
  // because the other is made from it: its pixel at (3, 200) lands at (200, 3).
  static const QImage vertical = GlassBitmaps::Of(core::hud::GlassArt::Streak(GlassBitmaps::Tokens(), 256),
                                                  core::hud::GlassArt::StreakWidth, 256);
  // Swapping x and y: the first row becomes the first column.
  static const QImage horizontal = vertical.transformed(QTransform(0, 1, 1, 0, 0, 0));
  return (orientation == Orientation::Vertical ? vertical : horizontal).copy();
}

void RailStreak::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  update();
}

QSGNode* RailStreak::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGImageNode*>(old);
  if ((width() <= 0 && height() <= 0) || window() == nullptr) {
    delete node;
    return nullptr;
  }
  if (node == nullptr) {
    node = window()->createImageNode();
    // With this set, setTexture below also deletes the texture it replaces.
    node->setOwnsTexture(true);
  }
  // A new texture when the orientation changed (or on first use); the node owns it.
  if (node->texture() == nullptr || textureOrientation_ != orientation_) {
    node->setTexture(window()->createTextureFromImage(Bitmap(orientation_)));
    textureOrientation_ = orientation_;
  }
  node->setFiltering(QSGTexture::Linear);
  node->setRect(QRectF(0, 0, width(), height()));
  return node;
}

}  // namespace velkorand::launcher
