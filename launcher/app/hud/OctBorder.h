#pragma once
// The chamfered frame of every HUD panel and button face: an edge ring, a fill and a tint of
// the inner octagon, the window-aligned dot grid and diagonal hatching, each drawn only when
// set. It holds one child, placed inside its padding and clipped to the inner octagon (the
// child is drawn through a layer cut to that shape, so the corner cuts stay clear). The style
// class `panel` (and `panel` with `danger`) gives the properties left unset the panel look; a
// value set on the border itself always wins. UI thread only.
#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include "launcher/app/hud/PaintedItem.h"

namespace velkorand::launcher {

class OctBorder : public velkorand::launcher::PaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_CLASSINFO("DefaultProperty", "child")
  Q_PROPERTY(QColor edgeBrush READ EdgeBrush WRITE SetEdgeBrush RESET ResetEdgeBrush NOTIFY lookChanged)
  Q_PROPERTY(QColor fill READ Fill WRITE SetFill RESET ResetFill NOTIFY lookChanged)
  Q_PROPERTY(QColor tint READ Tint WRITE SetTint RESET ResetTint NOTIFY lookChanged)
  Q_PROPERTY(QColor hatch READ Hatch WRITE SetHatch RESET ResetHatch NOTIFY lookChanged)
  Q_PROPERTY(double chamfer READ Chamfer WRITE SetChamfer RESET ResetChamfer NOTIFY lookChanged)
  Q_PROPERTY(double edgeThickness READ EdgeThickness WRITE SetEdgeThickness RESET ResetEdgeThickness NOTIFY lookChanged)
  Q_PROPERTY(bool dots READ Dots WRITE SetDots RESET ResetDots NOTIFY lookChanged)
  Q_PROPERTY(bool panel READ Panel WRITE SetPanel NOTIFY panelChanged)
  Q_PROPERTY(bool danger READ Danger WRITE SetDanger NOTIFY dangerChanged)
  Q_PROPERTY(double padding READ Padding WRITE SetPadding NOTIFY paddingChanged)
  Q_PROPERTY(double leftPadding READ LeftPadding WRITE SetLeftPadding RESET ResetLeftPadding NOTIFY paddingChanged)
  Q_PROPERTY(double topPadding READ TopPadding WRITE SetTopPadding RESET ResetTopPadding NOTIFY paddingChanged)
  Q_PROPERTY(double rightPadding READ RightPadding WRITE SetRightPadding RESET ResetRightPadding NOTIFY paddingChanged)
  Q_PROPERTY(double bottomPadding READ BottomPadding WRITE SetBottomPadding RESET ResetBottomPadding NOTIFY paddingChanged)
  Q_PROPERTY(QQuickItem* child READ Child WRITE SetChild NOTIFY childChanged)

 public:
  explicit OctBorder(QQuickItem* parent = nullptr);

  // No colour (an invalid QColor) draws nothing.
  QColor EdgeBrush() const;
  QColor Fill() const;
  QColor Tint() const;
  QColor Hatch() const;
  double Chamfer() const;
  double EdgeThickness() const;
  bool Dots() const;
  void SetEdgeBrush(const QColor& value);
  void SetFill(const QColor& value);
  void SetTint(const QColor& value);
  void SetHatch(const QColor& value);
  void SetChamfer(double value);
  void SetEdgeThickness(double value);
  void SetDots(bool value);
  void ResetEdgeBrush();
  void ResetFill();
  void ResetTint();
  void ResetHatch();
  void ResetChamfer();
  void ResetEdgeThickness();
  void ResetDots();

  bool Panel() const { return panel_; }
  bool Danger() const { return danger_; }
  void SetPanel(bool value);
  void SetDanger(bool value);

  double Padding() const { return padding_; }
  double LeftPadding() const { return left_.value_or(padding_); }
  double TopPadding() const { return top_.value_or(padding_); }
  double RightPadding() const { return right_.value_or(padding_); }
  double BottomPadding() const { return bottom_.value_or(padding_); }
  void SetPadding(double value);
  void SetLeftPadding(double value);
  void SetTopPadding(double value);
  void SetRightPadding(double value);
  void SetBottomPadding(double value);
  void ResetLeftPadding();
  void ResetTopPadding();
  void ResetRightPadding();
  void ResetBottomPadding();

  QQuickItem* Child() const { return child_; }
  void SetChild(QQuickItem* child);

  // One closed polygon through the octagon's points for sizes and chamfer held to 0 and above.
  static QPainterPath Shape(double x, double y, double width, double height, double chamfer);
  // The inner octagon of this border at a size.
  QPainterPath Inner(double width, double height) const;
  // The hatch's stripe figures.
  static QPainterPath Stripes(double width, double height);

  void paint(QPainter* painter) override;

 signals:
  void lookChanged();
  void panelChanged();
  void dangerChanged();
  void paddingChanged();
  void childChanged();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void componentComplete() override;
  void updatePolish() override;

 private:
  template <typename T>
  void SetLocal(std::optional<T>& slot, T value);
  void Restyled();
  void Relayout();
  void UpdateImplicitSize();
  void WatchWindow(QQuickWindow* window);
  void CheckDotPhase();
  void ClipChild();

  std::optional<QColor> edge_;
  std::optional<QColor> fill_;
  std::optional<QColor> tint_;
  std::optional<QColor> hatch_;
  std::optional<double> chamfer_;
  std::optional<double> thickness_;
  std::optional<bool> dots_;
  bool panel_ = false;
  bool danger_ = false;
  double padding_ = 0;
  std::optional<double> left_;
  std::optional<double> top_;
  std::optional<double> right_;
  std::optional<double> bottom_;

  QQuickItem* body_ = nullptr;
  QPointer<QQuickItem> child_;
  QMetaObject::Connection frameWatch_;
  QPointF dotPhase_{-1, -1};
  bool clipped_ = false;
};

}  // namespace velkorand::launcher
