#pragma once
// The QR code of a text (an authenticator enrolment link): a light square, quiet zone included,
// with the dark modules drawn on whole device pixels and no smoothing, so a phone's camera reads
// it at any display scale. A text the encoder refuses (too long) shows nothing. UI thread only.
#include <QColor>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <limits>
#include <optional>

#include "launcher/core/account/QrCode.h"

namespace velkorand::launcher {

class QrView : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ Text WRITE SetText NOTIFY textChanged)
  Q_PROPERTY(QColor dark READ Dark WRITE SetDark NOTIFY darkChanged)
  Q_PROPERTY(QColor light READ Light WRITE SetLight NOTIFY lightChanged)
  Q_PROPERTY(double maximumWidth READ MaximumWidth WRITE SetMaximumWidth NOTIFY maximumWidthChanged)
  Q_PROPERTY(double maximumHeight READ MaximumHeight WRITE SetMaximumHeight NOTIFY maximumHeightChanged)
  Q_PROPERTY(int modules READ Modules NOTIFY textChanged)

 public:
  explicit QrView(QQuickItem* parent = nullptr);

  QString Text() const { return text_; }
  QColor Dark() const { return dark_; }
  QColor Light() const { return light_; }
  double MaximumWidth() const { return maximumWidth_; }
  double MaximumHeight() const { return maximumHeight_; }
  void SetText(const QString& text);
  void SetDark(const QColor& colour);
  void SetLight(const QColor& colour);
  void SetMaximumWidth(double value);
  void SetMaximumHeight(double value);

  // The symbol's modules per side without the quiet zone, 0 without a code.
  int Modules() const { return code_ ? code_->Size() : 0; }
  const std::optional<core::account::QrCode>& Code() const { return code_; }

  // The code of a text as UTF-8, or none for an empty text or one too long for the encoder.
  static std::optional<core::account::QrCode> Encode(const QString& text);
  // Whole pixels per module when `pixels` hold the symbol and its 4-module quiet zone each side.
  static int ModulePixels(int size, double pixels);
  // The side this view asks for within the room given (its maximum size applied): one to four
  // units per module, 0 without a code.
  double Measure(double availableWidth, double availableHeight) const;
  // The side at 2 units per module, 0 without a code.
  double LeastSide() const;

 signals:
  void textChanged();
  void darkChanged();
  void lightChanged();
  void maximumWidthChanged();
  void maximumHeightChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void Remeasure();

  QString text_;
  QColor dark_;
  QColor light_;
  double maximumWidth_ = std::numeric_limits<double>::infinity();
  double maximumHeight_ = std::numeric_limits<double>::infinity();
  std::optional<core::account::QrCode> code_;
};

}  // namespace velkorand::launcher
