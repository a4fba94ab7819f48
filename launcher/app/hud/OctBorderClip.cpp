#include "launcher/app/hud/OctBorderClip.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGOpacityNode>
#include <QSGRendererInterface>
#include <QSGTextureProvider>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "launcher/app/hud/OctBorder.h"
#include "launcher/core/hud/Octagon.h"

namespace velkorand::launcher {
namespace {

// The strips' parent. It brings the layer up to date before each frame is drawn, once the whole
// scene has been synchronised (a layer drawn while items are still being synchronised would
// record draws of textures that the items synchronised after it replace and free in the same
// frame), and it takes the layer's texture from the provider then, not from the frame in which
// the strips were made. It holds the layer only through the provider, which the layer takes with
// it when it goes: frames after that draw no strips rather than a texture that is gone. Render
// thread.
class StripsNode : public QSGNode {
 public:
  // `texture` and `pixels`: the layer's texture and its size when the strips were cut.
  StripsNode(QSGTextureProvider* provider, QSizeF size, const QSGTexture* texture, QSize pixels)
      : provider_(provider), size_(size), gate_(new QSGOpacityNode()), texture_(texture), pixels_(pixels) {
    setFlag(UsePreprocess);
    appendChildNode(gate_);
  }
  StripsNode(const StripsNode&) = delete;
  StripsNode& operator=(const StripsNode&) = delete;

  void AddStrip(QSGImageNode* strip) {
    gate_->appendChildNode(strip);
    strips_.push_back(strip);
  }

  void preprocess() override {
    QSGTexture* texture = provider_.isNull() ? nullptr : provider_->texture();
    auto* dynamic = qobject_cast<QSGDynamicTexture*>(texture);
    const bool redrawn = dynamic != nullptr && dynamic->updateTexture();
    const QSize pixels = texture != nullptr ? texture->textureSize() : QSize();
    if (pixels.isEmpty() || size_.isEmpty()) {
      // Closed: a fully transparent subtree isn't drawn at all.
      texture_ = nullptr;
      gate_->setOpacity(0);
      return;
    }
    if (texture != texture_ || pixels != pixels_) {
      texture_ = texture;
      pixels_ = pixels;
      const double scaleX = pixels.width() / size_.width();
      const double scaleY = pixels.height() / size_.height();
      for (QSGImageNode* strip : strips_) {
        strip->setTexture(texture);
        const QRectF place = strip->rect();
        strip->setSourceRect(QRectF(place.x() * scaleX, place.y() * scaleY, place.width() * scaleX, place.height() * scaleY));
      }
    } else if (redrawn) {
      // The same texture with new pixels: a renderer that redraws only what changed must know.
      for (QSGImageNode* strip : strips_) strip->markDirty(QSGNode::DirtyMaterial);
    }
    gate_->setOpacity(1);
  }

 private:
  QPointer<QSGTextureProvider> provider_;
  const QSizeF size_;
  QSGOpacityNode* gate_;  // owned by this node as its child
  std::vector<QSGImageNode*> strips_;  // owned by the gate
  // Only compared with what the provider gives, never used: it may be gone.
  const QSGTexture* texture_;
  QSize pixels_;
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
    disconnect(providerWatch_);
    // The layer re-renders when the child changes; draw its new texture on the next frame.
    providerWatch_ =
        connect(provider, &QSGTextureProvider::textureChanged, this, &QQuickItem::update, Qt::QueuedConnection);
  }
  // The strips are cut to the item's size; the layer's texture is sampled in proportion when a
  // frame is drawn (see StripsNode).
  QSGTexture* texture = provider->texture();
  if (texture == nullptr) return nullptr;
  // The software renderer paints a layer at once, with the textures that are alive now, and
  // knows its size only once it has painted it; a hardware renderer records draws that run after
  // the whole scene is synchronised, so its layer is drawn in the frame's preprocess step only.
  auto* dynamic = qobject_cast<QSGDynamicTexture*>(texture);
  if (dynamic != nullptr && window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
    dynamic->updateTexture();
  }
  const QSize textureSize = texture->textureSize();
  const double w = width();
  const double h = height();
  if (w <= 0 || h <= 0) return nullptr;  // a resize asks again
  if (textureSize.isEmpty()) {
    // The layer has not been laid out yet: try again on the next frame, as long as its child can
    // be rendered at all. A hidden or empty child never renders, and asking for it would draw the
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

  auto* root = new StripsNode(provider, QSizeF(w, h), texture, textureSize);
  const int rows = static_cast<int>(std::ceil(h * dpr));
  int start = 0;
  std::optional<Span> run;
  const auto emitRun = [&](int end) {
    if (!run) return;
    const double top = start / dpr;
    const double bottom = std::min(h, end / dpr);
    QSGImageNode* strip = window()->createImageNode();
    strip->setOwnsTexture(false);
    // The texture of this frame, so the strip is never without one; a frame's preprocess step
    // replaces it when the layer's texture is another by then.
    strip->setTexture(texture);
    strip->setFiltering(QSGTexture::Nearest);
    strip->setRect(QRectF(run->Left, top, run->Right - run->Left, bottom - top));
    strip->setSourceRect(QRectF(run->Left * scaleX, top * scaleY, (run->Right - run->Left) * scaleX, (bottom - top) * scaleY));
    root->AddStrip(strip);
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
