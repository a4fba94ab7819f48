#include "launcher/app/hud/NixiePips.h"

#include <QHash>
#include <QMutex>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <functional>
#include <map>
#include <tuple>

#include "launcher/app/hud/GlassBitmaps.h"
#include "launcher/core/hud/PipRow.h"

namespace velkorand::launcher {
namespace {

using core::hud::PipRow;
using core::hud::TubeKind;

// Render scale, look, quantised level, checking tint.
using LookKey = std::tuple<double, TubeKind, int, bool>;

QMutex lookLock;
std::map<LookKey, QImage>& Looks() {
  static std::map<LookKey, QImage> looks;
  return looks;
}

// The node of a row keeps the textures it made, one per look, and frees them with itself on
// the render thread, after the tubes that draw them.
class PipsNode : public QSGNode {
 public:
  PipsNode() = default;
  PipsNode(const PipsNode&) = delete;
  PipsNode& operator=(const PipsNode&) = delete;
  ~PipsNode() override {
    RemoveTubes();
    for (auto& [key, texture] : textures_) delete texture;
  }
  void RemoveTubes() {
    while (QSGNode* child = firstChild()) {
      removeChildNode(child);
      delete child;
    }
  }
  // The look's texture, made from the cache's picture the first time the row draws that look.
  QSGTexture* Texture(QQuickWindow* window, const LookKey& key, const std::function<QImage()>& look) {
    auto found = textures_.find(key);
    if (found != textures_.end()) return found->second;
    const QImage image = look();
    if (image.isNull()) return nullptr;
    QSGTexture* texture = window->createTextureFromImage(image);
    textures_.emplace(key, texture);
    return texture;
  }

 private:
  std::map<LookKey, QSGTexture*> textures_;
};

}  // namespace

NixiePips::NixiePips(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

void NixiePips::SetFills(const QList<double>& fills) {
  if (fills_ == fills) return;
  fills_ = fills;
  Measure();
  emit fillsChanged();
  update();
}

void NixiePips::SetChecking(bool checking) {
  if (checking_ == checking) return;
  checking_ = checking;
  emit checkingChanged();
  update();
}

void NixiePips::SetFailed(bool failed) {
  if (failed_ == failed) return;
  failed_ = failed;
  emit failedChanged();
  update();
}

void NixiePips::Measure() {
  // Offered no width, the row is as long as its values; it is a tube tall when it has any.
  setImplicitSize(PipRow::NaturalWidth(static_cast<std::size_t>(fills_.size())),
                  fills_.isEmpty() ? 0 : PipRow::TubeHeight);
}

void NixiePips::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  update();
}

const core::hud::NixieColours& NixiePips::Load() {
  static const core::hud::NixieColours colours = core::hud::NixieColours::From(GlassBitmaps::Tokens());
  return colours;
}

QImage NixiePips::Look(TubeKind kind, bool checking, float level, double scale) {
  const int q = PipRow::Quantise(kind, level);
  const LookKey key{scale, kind, q, checking};
  QMutexLocker lock(&lookLock);
  // A copy: what leaves the cache shares no pixels with it, whichever thread it goes to and
  // whatever is done with it there.
  auto found = Looks().find(key);
  if (found != Looks().end()) return found->second.copy();
  const core::hud::NixieColours& colours = Load();
  const int width = core::hud::TubeArt::PixelWidth(scale);
  const int height = core::hud::TubeArt::PixelHeight(scale);
  const auto pixels =
      core::hud::TubeArt::Paint(width, height, kind, static_cast<float>(1.5 * scale), static_cast<float>(scale),
                                checking ? colours.Checked : colours.Done, static_cast<float>(q) / PipRow::Levels, colours);
  QImage image = GlassBitmaps::OfPremultiplied(pixels, width, height);
  Looks().emplace(key, image);
  return image.copy();
}

QSGNode* NixiePips::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* root = static_cast<PipsNode*>(old);
  if (fills_.isEmpty() || window() == nullptr) {
    delete root;
    return nullptr;
  }
  if (root == nullptr) root = new PipsNode();
  root->RemoveTubes();
  std::vector<float> fills;
  fills.reserve(static_cast<std::size_t>(fills_.size()));
  for (double fill : fills_) fills.push_back(static_cast<float>(fill));
  const int tubes = PipRow::Tubes(width());
  const std::vector<float> levels = PipRow::Resample(fills, tubes);
  const double scale = window()->effectiveDevicePixelRatio();
  for (int i = 0; i < tubes; ++i) {
    const float level = levels[static_cast<std::size_t>(i)];
    const TubeKind kind = PipRow::Kind(failed_, level);
    const LookKey key{scale, kind, PipRow::Quantise(kind, level), checking_};
    QSGTexture* texture = root->Texture(window(), key, [&] { return Look(kind, checking_, level, scale); });
    if (texture == nullptr) continue;
    const QSize pixels = texture->textureSize();
    QSGImageNode* tube = window()->createImageNode();
    tube->setOwnsTexture(false);
    tube->setTexture(texture);
    tube->setFiltering(QSGTexture::Nearest);
    tube->setRect(QRectF(PipRow::Left(i, scale), 0, pixels.width() / scale, pixels.height() / scale));
    root->appendChildNode(tube);
  }
  return root;
}

}  // namespace velkorand::launcher
