#include "launcher/app/hud/OctBorder.h"

#include <QHash>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>

#include "launcher/app/hud/DotGrid.h"
#include "launcher/app/hud/Theme.h"
#include "launcher/core/hud/Octagon.h"

namespace velkorand::launcher {
namespace {

using core::hud::OctPoints;
using core::hud::Octagon;

QPainterPath Polygon(const OctPoints& points) {
  QPainterPath path;
  path.moveTo(points[0].X, points[0].Y);
  for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].X, points[i].Y);
  path.closeSubpath();
  return path;
}

// The layer effect that draws the child cut to the inner octagon, one per engine. A layer
// creates its effect in the effect component's creation context, which only a component made
// by QML has: so a small QML holder declares it.
QQmlComponent* ClipEffect(QQmlEngine* engine) {
  static QHash<QQmlEngine*, QPointer<QObject>> holders;
  QPointer<QObject>& holder = holders[engine];
  if (holder.isNull()) {
    QQmlComponent maker(engine);
    maker.setData("import QtQml\nimport Velkorand.Launcher\n"
                  "QtObject { property Component effect: Component { OctBorderClip {} } }\n",
                  QUrl(QStringLiteral("qrc:/Velkorand/Launcher/OctBorderClipEffect.qml")));
    holder = maker.create();
    if (holder.isNull()) return nullptr;
    holder->setParent(engine);
  }
  return holder->property("effect").value<QQmlComponent*>();
}

}  // namespace

OctBorder::OctBorder(QQuickItem* parent) : PaintedItem(parent) {
  setAntialiasing(true);
  SetFillColor(Qt::transparent);
  // The dot tile stays crisp: no smoothing when the painted texture is scaled.
  setSmooth(false);
  body_ = new QQuickItem(this);
  // Palette references follow the theme, which may be written after the border was made.
  connect(&Theme::Instance(), &Theme::Loaded, this, &OctBorder::Restyled);
}

QColor OctBorder::EdgeBrush() const {
  if (edge_) return *edge_;
  if (!panel_) return {};
  return danger_ ? Theme::Instance().Threat() : Theme::Instance().EdgeHud();
}

QColor OctBorder::Fill() const {
  if (fill_) return *fill_;
  return panel_ ? Theme::Instance().PieceNested() : QColor();
}

QColor OctBorder::Tint() const {
  if (tint_) return *tint_;
  return panel_ && danger_ ? Theme::Instance().ThreatTint() : QColor();
}

QColor OctBorder::Hatch() const { return hatch_.value_or(QColor()); }
double OctBorder::Chamfer() const { return chamfer_.value_or(panel_ ? 10 : 14); }
double OctBorder::EdgeThickness() const { return thickness_.value_or(panel_ ? 1 : 2); }
bool OctBorder::Dots() const { return dots_.value_or(panel_); }

template <typename T>
void OctBorder::SetLocal(std::optional<T>& local, T value) {
  if (local && *local == value) return;
  local = value;
  Restyled();
}

void OctBorder::SetEdgeBrush(const QColor& value) { SetLocal(edge_, value); }
void OctBorder::SetFill(const QColor& value) { SetLocal(fill_, value); }
void OctBorder::SetTint(const QColor& value) { SetLocal(tint_, value); }
void OctBorder::SetHatch(const QColor& value) { SetLocal(hatch_, value); }
void OctBorder::SetChamfer(double value) { SetLocal(chamfer_, value); }
void OctBorder::SetEdgeThickness(double value) { SetLocal(thickness_, value); }
void OctBorder::SetDots(bool value) { SetLocal(dots_, value); }
void OctBorder::ResetEdgeBrush() { edge_.reset(), Restyled(); }
void OctBorder::ResetFill() { fill_.reset(), Restyled(); }
void OctBorder::ResetTint() { tint_.reset(), Restyled(); }
void OctBorder::ResetHatch() { hatch_.reset(), Restyled(); }
void OctBorder::ResetChamfer() { chamfer_.reset(), Restyled(); }
void OctBorder::ResetEdgeThickness() { thickness_.reset(), Restyled(); }
void OctBorder::ResetDots() { dots_.reset(), Restyled(); }

void OctBorder::SetPanel(bool value) {
  if (panel_ == value) return;
  panel_ = value;
  emit panelChanged();
  Restyled();
}

void OctBorder::SetDanger(bool value) {
  if (danger_ == value) return;
  danger_ = value;
  emit dangerChanged();
  Restyled();
}

void OctBorder::Restyled() {
  emit lookChanged();
  update();
}

void OctBorder::SetPadding(double value) {
  if (padding_ == value) return;
  padding_ = value;
  Relayout();
}
void OctBorder::SetLeftPadding(double value) { left_ = value, Relayout(); }
void OctBorder::SetTopPadding(double value) { top_ = value, Relayout(); }
void OctBorder::SetRightPadding(double value) { right_ = value, Relayout(); }
void OctBorder::SetBottomPadding(double value) { bottom_ = value, Relayout(); }
void OctBorder::ResetLeftPadding() { left_.reset(), Relayout(); }
void OctBorder::ResetTopPadding() { top_.reset(), Relayout(); }
void OctBorder::ResetRightPadding() { right_.reset(), Relayout(); }
void OctBorder::ResetBottomPadding() { bottom_.reset(), Relayout(); }

void OctBorder::Relayout() {
  emit paddingChanged();
  UpdateImplicitSize();
  polish();
}

void OctBorder::SetChild(QQuickItem* child) {
  if (child_ == child) return;
  if (child_) {
    disconnect(child_, nullptr, this, nullptr);
    child_->setParentItem(nullptr);
  }
  child_ = child;
  if (child_) {
    child_->setParentItem(body_);
    connect(child_, &QQuickItem::implicitWidthChanged, this, &OctBorder::UpdateImplicitSize);
    connect(child_, &QQuickItem::implicitHeightChanged, this, &OctBorder::UpdateImplicitSize);
    if (isComponentComplete()) ClipChild();
  }
  UpdateImplicitSize();
  polish();
  emit childChanged();
}

void OctBorder::UpdateImplicitSize() {
  const double across = LeftPadding() + RightPadding();
  const double down = TopPadding() + BottomPadding();
  if (child_) {
    setImplicitSize(child_->implicitWidth() + across, child_->implicitHeight() + down);
  } else {
    setImplicitSize(across, down);
  }
}

void OctBorder::ClipChild() {
  if (clipped_ || !child_) return;
  QQmlEngine* engine = qmlEngine(this);
  QQmlComponent* effect = engine != nullptr ? ClipEffect(engine) : nullptr;
  QObject* layer = body_->property("layer").value<QObject*>();
  if (effect == nullptr || layer == nullptr) {
    // Made outside QML: the child is cut to the inner rectangle instead of the octagon.
    body_->setClip(true);
    return;
  }
  // The layer makes its effect in the context of the item it belongs to.
  if (QQmlEngine::contextForObject(body_) == nullptr) QQmlEngine::setContextForObject(body_, qmlContext(this));
  layer->setProperty("effect", QVariant::fromValue(effect));
  // A layer mirrors its texture for shader effects by default; the clip draws the texture as
  // images, which expect it the way the child looks.
  layer->setProperty("textureMirroring", 0);
  layer->setProperty("enabled", true);
  clipped_ = true;
}

void OctBorder::componentComplete() {
  PaintedItem::componentComplete();
  ClipChild();
  polish();
}

void OctBorder::updatePolish() {
  body_->setPosition(QPointF(0, 0));
  body_->setSize(size());
  if (!child_) return;
  child_->setPosition(QPointF(LeftPadding(), TopPadding()));
  child_->setSize(QSizeF(std::max(0.0, width() - LeftPadding() - RightPadding()),
                         std::max(0.0, height() - TopPadding() - BottomPadding())));
}

void OctBorder::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  PaintedItem::geometryChange(newGeometry, oldGeometry);
  polish();
  update();
}

void OctBorder::itemChange(ItemChange change, const ItemChangeData& value) {
  PaintedItem::itemChange(change, value);
  if (change == ItemSceneChange) WatchWindow(value.window);
}

// The dots line up with the window, not the border: when anything moves the border relative to
// the window (its own position, an ancestor's, a scroll), the next frame repaints it.
void OctBorder::WatchWindow(QQuickWindow* window) {
  disconnect(frameWatch_);
  if (window != nullptr) {
    frameWatch_ = connect(window, &QQuickWindow::afterAnimating, this, &OctBorder::CheckDotPhase);
  }
}

void OctBorder::CheckDotPhase() {
  // A border out of sight isn't painted, so its phase would never catch up: it is painted anew
  // when shown.
  if (!Dots() || !Drawn()) return;
  const QPointF corner = mapToScene(QPointF(0, 0));
  const QPointF phase(DotGrid::First(corner.x()), DotGrid::First(corner.y()));
  if (phase != dotPhase_) update();
}

QPainterPath OctBorder::Shape(double x, double y, double width, double height, double chamfer) {
  return Polygon(Octagon::Shape(x, y, width, height, chamfer));
}

QPainterPath OctBorder::Inner(double width, double height) const {
  return Polygon(Octagon::Inner(width, height, EdgeThickness(), Chamfer()));
}

QPainterPath OctBorder::Stripes(double width, double height) {
  QPainterPath path;
  for (const core::hud::Stripe& stripe : Octagon::Stripes(width, height)) {
    path.moveTo(stripe[0].X, stripe[0].Y);
    for (std::size_t i = 1; i < stripe.size(); ++i) path.lineTo(stripe[i].X, stripe[i].Y);
    path.closeSubpath();
  }
  return path;
}

void OctBorder::paint(QPainter* painter) {
  const double w = width();
  const double h = height();
  const QPainterPath inner = Inner(w, h);
  painter->setPen(Qt::NoPen);
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, false);

  if (const QColor edge = EdgeBrush(); edge.isValid()) {
    QPainterPath ring = Shape(0, 0, w, h, Chamfer());
    ring.addPath(inner);
    ring.setFillRule(Qt::OddEvenFill);
    painter->fillPath(ring, edge);
  }
  if (const QColor fill = Fill(); fill.isValid()) painter->fillPath(inner, fill);
  if (const QColor tint = Tint(); tint.isValid()) painter->fillPath(inner, tint);
  if (Dots()) {
    const QPointF corner = window() != nullptr ? mapToScene(QPointF(0, 0)) : QPointF(0, 0);
    dotPhase_ = QPointF(DotGrid::First(corner.x()), DotGrid::First(corner.y()));
    painter->fillPath(inner, DotGrid::At(corner));
  }
  if (const QColor hatch = Hatch(); hatch.isValid()) {
    painter->save();
    painter->setClipPath(inner);
    painter->fillPath(Stripes(w, h), hatch);
    painter->restore();
  }
}

}  // namespace velkorand::launcher
