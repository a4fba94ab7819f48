#include "launcher/app/hud/OctBorderClip.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTextureProvider>

#include <algorithm>
#include <cmath>
#include <optional>

#include "launcher/app/hud/OctBorder.h"
#include "launcher/core/hud/Octagon.h"

namespace velkorand::launcher {
namespace {

// The strips' parent: brings the layer up to date before each frame is drawn.
class StripsNode : public QSGNode {
 public:
  explicit StripsNode(QSGDynamicTexture* texture) : texture_(texture) { setFlag(UsePreprocess, texture != nullptr); }
  void preprocess() override {
    if (texture_ != nullptr) texture_->updateTexture();
  }

 private:
  QSGDynamicTexture* texture_;
};

struct Span {
  double Left;
  double Right;
};

// Where a horizontal line at y crosses the convex octagon.
std::optional<Span> SpanAt(const core::hud::OctPoints& points, double y) {
  std::optional<Span> span;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const core::hud::HudPoint& a = points[i];
    const core::hud::HudPoint& b = points[(i + 1) % points.size()];
    if (a.Y == b.Y || y < std::min(a.Y, b.Y) || y > std::max(a.Y, b.Y)) continue;
    const double x = a.X + (y - a.Y) * (b.X - a.X) / (b.Y - a.Y);
    if (!span) {
      span = Span{x, x};
    } else {
      span->Left = std::min(span->Left, x);
      span->Right = std::max(span->Right, x);
    }
  }
  if (span && span->Right <= span->Left) return std::nullopt;
  return span;
}

}  // namespace

OctBorderClip::OctBorderClip(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents);
  // A panel on a hidden page has no layer to draw; it is drawn once it is shown.
  connect(this, &QQuickItem::visibleChanged, this, [this] {
    if (isVisible()) update();
  });
}

void OctBorderClip::SetSource(const QVariant& source) {
  source_ = source;
  sourceItem_ = qobject_cast<QQuickItem*>(source.value<QObject*>());
  emit sourceChanged();
  update();
}

void OctBorderClip::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change != ItemParentHasChanged) return;
  disconnect(borderWatch_);
  if (auto* border = qobject_cast<OctBorder*>(value.item)) {
    borderWatch_ = connect(border, &OctBorder::lookChanged, this, &QQuickItem::update);
  }
}

void OctBorderClip::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  update();
}

QSGNode* OctBorderClip::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  delete old;
  auto* border = qobject_cast<OctBorder*>(parentItem());
  // A hidden border's child isn't rendered into its layer until the border shows.
  if (border == nullptr || sourceItem_.isNull() || window() == nullptr || !isVisible()) return nullptr;
  QSGTextureProvider* provider = sourceItem_->textureProvider();
  if (provider == nullptr) return nullptr;
  if (provider_ != provider) {
    provider_ = provider;
    // The layer re-renders when the child changes; draw its new texture on the next frame.
    connect(provider, &QSGTextureProvider::textureChanged, this, &QQuickItem::update, Qt::QueuedConnection);
  }
  QSGTexture* texture = provider->texture();
  if (texture == nullptr) return nullptr;
  auto* dynamic = qobject_cast<QSGDynamicTexture*>(texture);
  if (dynamic != nullptr) dynamic->updateTexture();
  const QSize textureSize = texture->textureSize();
  const double w = width();
  const double h = height();
  if (w <= 0 || h <= 0) return nullptr;  // a resize asks again
  if (textureSize.isEmpty()) {
    // The layer has not rendered yet: try again on the next frame, as long as its child can be
    // rendered at all. A hidden or empty child never renders, and asking for it would draw the
    // whole window again at every frame; showing or resizing it asks again.
    if (sourceItem_->isVisible() && sourceItem_->width() > 0 && sourceItem_->height() > 0) {
      QMetaObject::invokeMethod(this, &QQuickItem::update, Qt::QueuedConnection);
    }
    return nullptr;
  }

  const double dpr = window()->effectiveDevicePixelRatio();
  const double scaleX = textureSize.width() / w;
  const double scaleY = textureSize.height() / h;
  const core::hud::OctPoints inner =
      core::hud::Octagon::Inner(border->width(), border->height(), border->EdgeThickness(), border->Chamfer());

  auto* root = new StripsNode(dynamic);
  const int rows = static_cast<int>(std::ceil(h * dpr));
  int start = 0;
  std::optional<Span> run;
  const auto emitRun = [&](int end) {
    if (!run) return;
    const double top = start / dpr;
    const double bottom = std::min(h, end / dpr);
    QSGImageNode* strip = window()->createImageNode();
    strip->setOwnsTexture(false);
    strip->setTexture(texture);
    strip->setFiltering(QSGTexture::Nearest);
    strip->setRect(QRectF(run->Left, top, run->Right - run->Left, bottom - top));
    strip->setSourceRect(QRectF(run->Left * scaleX, top * scaleY, (run->Right - run->Left) * scaleX, (bottom - top) * scaleY));
    root->appendChildNode(strip);
  };
  for (int row = 0; row < rows; ++row) {
    std::optional<Span> span = SpanAt(inner, (row + 0.5) / dpr);
    if (span) {
      span->Left = std::clamp(span->Left, 0.0, w);
      span->Right = std::clamp(span->Right, 0.0, w);
    }
    const bool same = span.has_value() == run.has_value() &&
                      (!span || (std::fabs(span->Left - run->Left) < 1e-9 && std::fabs(span->Right - run->Right) < 1e-9));
    if (same) continue;
    emitRun(row);
    run = span;
    start = row;
  }
  emitRun(rows);
  return root;
}

}  // namespace velkorand::launcher
