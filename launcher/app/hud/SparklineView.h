#pragma once
// Draws the players-over-time sparkline of a server: the rounded reference line dashed in the
// faint colour, then per run of samples the area under it in the accent area colour and the
// line in the accent colour, a lone sample as a dot. The geometry is the status panels'. A
// palette entry that is missing leaves its part undrawn. UI thread.
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "launcher/app/hud/PaintedItem.h"
#include "launcher/core/status/StatusReading.h"

namespace velkorand::launcher {

class SparklineView : public velkorand::launcher::PaintedItem {
  Q_OBJECT
  QML_ELEMENT
  // Numbers, with null (or undefined) for a missing sample.
  Q_PROPERTY(QVariantList samples READ SamplesList WRITE SetSamplesList NOTIFY samplesChanged)

 public:
  explicit SparklineView(QQuickItem* parent = nullptr);

  const std::optional<core::status::PlayerSamples>& Samples() const { return samples_; }
  void SetSamples(std::optional<core::status::PlayerSamples> samples);
  QVariantList SamplesList() const;
  void SetSamplesList(const QVariantList& samples);

  void paint(QPainter* painter) override;

 signals:
  void samplesChanged();

 private:
  std::optional<core::status::PlayerSamples> samples_;
};

}  // namespace velkorand::launcher
