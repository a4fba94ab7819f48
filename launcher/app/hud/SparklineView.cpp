/*
 * Keeps an optional list of player samples and paints it as a small chart. Samples come in from
 * C++ or as a QVariantList, which is converted and passed to the same setter, so both ways share
 * one change check and one repaint request. Painting builds the shape anew from the samples and
 * the current size, then draws the reference line first so that the areas and lines lie over it.
 */
#include "launcher/app/hud/SparklineView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "launcher/app/hud/Theme.h"
#include "launcher/core/status/Sparkline.h"

namespace velkorand::launcher {

SparklineView::SparklineView(QQuickItem* parent) : PaintedItem(parent) {
  setAntialiasing(true);
  SetFillColor(Qt::transparent);
  // Colours are looked up during paint, so a newly loaded theme needs nothing but a repaint.
  connect(&Theme::Instance(), &Theme::Loaded, this, [this] { update(); });
}

void SparklineView::SetSamples(std::optional<core::status::PlayerSamples> samples) {
  if (samples_ == samples) return;
  samples_ = std::move(samples);
  emit samplesChanged();
  update();
}

QVariantList SparklineView::SamplesList() const {
  QVariantList list;
  if (!samples_) return list;
  for (const std::optional<std::int32_t>& sample : *samples_) list.append(sample ? QVariant(*sample) : QVariant());
  return list;
}

// Whatever doesn't convert to an int becomes a gap: 5, null, "x" gives 5, gap, gap, while 0 stays
// a real sample. An empty list stores an empty set of samples, not the absence of one.
void SparklineView::SetSamplesList(const QVariantList& list) {
  core::status::PlayerSamples samples;
  samples.reserve(static_cast<std::size_t>(list.size()));
  for (const QVariant& value : list) {
    bool number = false;
    const int sample = value.isNull() ? 0 : value.toInt(&number);
    samples.push_back(number ? std::optional<std::int32_t>(sample) : std::nullopt);
  }
  SetSamples(std::move(samples));
}

void SparklineView::paint(QPainter* painter) {
  if (!samples_) return;
  const double w = width();
  const double h = height();
  const core::status::SparklineShape shape = core::status::Sparkline::Build(*samples_, w, h);
  // Without a segment the reference line is left out too.
  if (shape.Segments.empty()) return;
  const Theme& theme = Theme::Instance();
  painter->setRenderHint(QPainter::Antialiasing, true);

  if (shape.Reference) {
    const QColor faint = theme.brush(QStringLiteral("Faint"));
    if (faint.isValid()) {
      QPen pen(faint, 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
      // Dash lengths count in pen widths; at width 1 this is 3 on, 3 off.
      pen.setDashPattern({3, 3});
      pen.setDashOffset(0);
      pen.setMiterLimit(10);
      painter->setPen(pen);
      painter->drawLine(QPointF(0, shape.ReferenceY), QPointF(w, shape.ReferenceY));
    }
  }

  const QColor accent = theme.brush(QStringLiteral("Accent"));
  const QColor area = theme.brush(QStringLiteral("AccentArea"));
  QPen line(accent, 1.6, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
  line.setMiterLimit(10);
  for (const std::vector<core::status::SparkPoint>& segment : shape.Segments) {
    if (segment.size() == 1) {
      if (!accent.isValid()) continue;
      // Drops the dashed pen that may still be set from the reference line.
      painter->setPen(Qt::NoPen);
      painter->setBrush(accent);
      painter->drawEllipse(QPointF(segment[0].X, segment[0].Y), 1.6, 1.6);
      continue;
    }
    // Starts and ends on the bottom edge: with h 20, points (0, 5) and (10, 2) give (0, 20), (0,
    // 5), (10, 2), (10, 20).
    QPainterPath under;
    under.moveTo(segment.front().X, h);
    for (const core::status::SparkPoint& point : segment) under.lineTo(point.X, point.Y);
    under.lineTo(segment.back().X, h);
    under.closeSubpath();
    if (area.isValid()) painter->fillPath(under, area);
    if (!accent.isValid()) continue;
    // An open path of its own, since stroking the area's outline would also draw its sides and
    // bottom.
    QPainterPath stroke;
    stroke.moveTo(segment.front().X, segment.front().Y);
    for (std::size_t i = 1; i < segment.size(); ++i) stroke.lineTo(segment[i].X, segment[i].Y);
    painter->strokePath(stroke, line);
  }
}

}  // namespace velkorand::launcher
