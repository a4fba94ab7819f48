#pragma once
// A wrapping row whose children keep their order but sit at the right end of each line (the
// install panel's buttons): a child that no longer fits starts a new line. Hidden children take
// no room. It asks for the width of one line and, once its width is set, for the height its
// lines need. UI thread only.
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velkorand::launcher {

class EndWrap : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double itemSpacing READ ItemSpacing WRITE SetItemSpacing NOTIFY itemSpacingChanged)
  Q_PROPERTY(double lineSpacing READ LineSpacing WRITE SetLineSpacing NOTIFY lineSpacingChanged)

 public:
  explicit EndWrap(QQuickItem* parent = nullptr);

  double ItemSpacing() const { return itemSpacing_; }
  void SetItemSpacing(double value);
  double LineSpacing() const { return lineSpacing_; }
  void SetLineSpacing(double value);

 signals:
  void itemSpacingChanged();
  void lineSpacingChanged();

 protected:
  void updatePolish() override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void Relayout();
  double itemSpacing_ = 0;
  double lineSpacing_ = 0;
  bool laying_ = false;
};

}  // namespace velkorand::launcher
