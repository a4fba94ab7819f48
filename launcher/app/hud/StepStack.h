#pragma once
// The vertical stack of one step of a form: children top to bottom at its full width, each at
// its implicit height, `spacing` apart. Height beyond the content opens above the first shown
// StepFooter (which moves to the bottom edge with all after it), or else goes to the last shown
// child. UI thread only.
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velkorand::launcher {

class StepStack : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double spacing READ Spacing WRITE SetSpacing NOTIFY spacingChanged)

 public:
  explicit StepStack(QQuickItem* parent = nullptr);
  ~StepStack() override;

  double Spacing() const { return spacing_; }
  void SetSpacing(double value);

 signals:
  void spacingChanged();

 protected:
  void updatePolish() override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void Relayout();
  double spacing_ = 0;
  bool laying_ = false;
};

// The column of stacked panels beside the game area: children top to bottom at full width at
// their implicit heights, except the last shown OctBorder with `panel`, which takes the height
// left over. A child with a `bottomMargin` property keeps that much free under it. It asks for no
// height of its own. UI thread only.
class PlateColumn : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT

 public:
  explicit PlateColumn(QQuickItem* parent = nullptr);
  ~PlateColumn() override;

 protected:
  void updatePolish() override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void Relayout();
  bool laying_ = false;
};

// Holds one child at its own width and reports no more width than the whole units it was given,
// so a column sized by its content never asks its row for a fraction more. Its height is the
// child's: the height the child was given when it has one, else its implicit height. UI thread
// only.
class GivenWidth : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_CLASSINFO("DefaultProperty", "child")
  Q_PROPERTY(QQuickItem* child READ Child WRITE SetChild NOTIFY childChanged)

 public:
  explicit GivenWidth(QQuickItem* parent = nullptr);
  ~GivenWidth() override;

  QQuickItem* Child() const { return child_; }
  void SetChild(QQuickItem* child);

 signals:
  void childChanged();

 protected:
  void updatePolish() override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void Relayout();
  QQuickItem* child_ = nullptr;
  bool laying_ = false;
};

}  // namespace velkorand::launcher
