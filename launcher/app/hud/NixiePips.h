#pragma once
// A row of nixie tubes showing progress: as many 18 × 39 tubes, 21 apart, as fit the width
// (1 to 48); the average of the fill values lights them from the left, the last lit one partly.
// `checking` tints them with the lit colour instead of the accent; `failed` shows every tube
// hatched. Tubes are painted once per look and scale, kept for the process, placed on whole
// device pixels and drawn without interpolation. UI thread (drawing on the render thread).
#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include "launcher/core/hud/NixieColours.h"
#include "launcher/core/hud/TubeArt.h"

namespace velkorand::launcher {

class NixiePips : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QList<double> fills READ Fills WRITE SetFills NOTIFY fillsChanged)
  Q_PROPERTY(bool checking READ Checking WRITE SetChecking NOTIFY checkingChanged)
  Q_PROPERTY(bool failed READ Failed WRITE SetFailed NOTIFY failedChanged)

 public:
  explicit NixiePips(QQuickItem* parent = nullptr);

  QList<double> Fills() const { return fills_; }
  void SetFills(const QList<double>& fills);
  bool Checking() const { return checking_; }
  void SetChecking(bool checking);
  bool Failed() const { return failed_; }
  void SetFailed(bool failed);

  // The tube bitmap of one look at a render scale, painted once for the process and kept; each
  // call hands out a copy of its own. Safe from any thread.
  static QImage Look(core::hud::TubeKind kind, bool checking, float level, double scale);
  // The tube colours from the embedded theme, made once.
  static const core::hud::NixieColours& Load();

 signals:
  void fillsChanged();
  void checkingChanged();
  void failedChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void Measure();

  QList<double> fills_;
  bool checking_ = false;
  bool failed_ = false;
};

}  // namespace velkorand::launcher
