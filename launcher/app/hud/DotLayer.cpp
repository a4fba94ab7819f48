/*
 * Covers the item with image nodes that all draw one texture of dots, shifted to the window's
 * grid. CheckPhase runs on the UI thread once a frame's animations have advanced, and asks for a
 * repaint when the item's phase differs from the one last drawn. updatePaintNode then records the
 * new phase and rebuilds every node; the scene graph blocks the UI thread during that call, so
 * phase_ needs no lock.
 */
#include "launcher/app/hud/DotLayer.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <memory>

#include "launcher/app/hud/DotGrid.h"
#include "launcher/app/hud/PaintedPicture.h"
#include "launcher/core/hud/GlassArt.h"

namespace velkorand::launcher {
namespace {

static_assert(DotLayer::BlockSize % core::hud::GlassArt::TileSize == 0, "blocks of dots must join seamlessly");

// The blocks' parent: owns the one texture every block draws.
class BlocksNode : public QSGNode {
 public:
  explicit BlocksNode(QSGTexture* texture) : texture_(texture) {}
  // The blocks go before the texture they draw.
  ~BlocksNode() override {
    // The base destructor runs after texture_ is gone, so leaving the children to it would let
    // them outlive their texture.
    while (QSGNode* child = firstChild()) {
      removeChildNode(child);
      delete child;
    }
  }
  BlocksNode(const BlocksNode&) = delete;
  BlocksNode& operator=(const BlocksNode&) = delete;
  QSGTexture* Texture() const { return texture_.get(); }

 private:
  std::unique_ptr<QSGTexture> texture_;
};

}  // namespace

DotLayer::DotLayer(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  setSmooth(false);
  setAcceptedMouseButtons(Qt::NoButton);
}

void DotLayer::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemVisibleHasChanged) update();
  if (change != ItemSceneChange) return;
  // The old connection belongs to the window being left; without this, that window's frames would
  // still call CheckPhase.
  disconnect(frameWatch_);
  if (value.window != nullptr) frameWatch_ = connect(value.window, &QQuickWindow::afterAnimating, this, &DotLayer::CheckPhase);
}

void DotLayer::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // Only a new size counts here; moves, including those of a parent, are caught by CheckPhase.
  if (newGeometry.size() != oldGeometry.size()) update();
}

void DotLayer::CheckPhase() {
  // A layer out of sight isn't drawn, so its phase would never catch up: it is drawn anew when
  // shown.
  if (window() == nullptr || !isVisible() || width() <= 0 || height() <= 0) return;
  const QPointF corner = mapToScene(QPointF(0, 0));
  // Moving by whole tiles, say from x = 10 to 14, keeps the phase at 2 and costs no repaint. The
  // initial (-1, -1) matches no real phase, so the first check asks for a drawing.
  if (QPointF(DotGrid::First(corner.x()), DotGrid::First(corner.y())) != phase_) update();
}

QImage DotLayer::Block(QPointF scenePosition) {
  return PaintedPicture::Paint(QSize(BlockSize, BlockSize), Qt::transparent, [&](QPainter& painter) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.fillRect(QRect(0, 0, BlockSize, BlockSize), DotGrid::At(scenePosition));
  });
}

QSGNode* DotLayer::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  delete old;
  const double w = width();
  const double h = height();
  if (w <= 0 || h <= 0 || window() == nullptr || !isVisible()) return nullptr;
  const QPointF corner = mapToScene(QPointF(0, 0));
  phase_ = QPointF(DotGrid::First(corner.x()), DotGrid::First(corner.y()));
  const QImage block = Block(corner);
  if (block.isNull()) return nullptr;
  auto* root = new BlocksNode(window()->createTextureFromImage(block));
  // Block (i, j) covers the item from (i, j) × BlockSize on; the last ones are cut to the item.
  for (double y = 0; y < h; y += BlockSize) {
    for (double x = 0; x < w; x += BlockSize) {
      // At a width of 600 the columns start at 0, 256 and 512, and the last is 88 wide. The source
      // rectangle is cut to the same size, so the dots aren't squeezed.
      const double across = std::min<double>(BlockSize, w - x);
      const double down = std::min<double>(BlockSize, h - y);
      QSGImageNode* block = window()->createImageNode();
      // The root owns the texture; a block that owned it too would delete it under the others.
      block->setOwnsTexture(false);
      block->setTexture(root->Texture());
      block->setFiltering(QSGTexture::Nearest);
      block->setRect(QRectF(x, y, across, down));
      block->setSourceRect(QRectF(0, 0, across, down));
      root->appendChildNode(block);
    }
  }
  return root;
}

}  // namespace velkorand::launcher
