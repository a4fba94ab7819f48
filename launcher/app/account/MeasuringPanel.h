#pragma once
// The base of the account screens' panels that measure their children at a width: any change of
// a child's implicit size or visibility, of the children or of the panel's size lays the panel
// out again at the next polish. UI thread only.
#include <QQuickItem>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velkorand::launcher {

class MeasuringPanel : public QQuickItem {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  explicit MeasuringPanel(QQuickItem* parent = nullptr);
  ~MeasuringPanel() override;

  // Asks for a layout at the next polish (nothing while one runs).
  void Relayout();

 protected:
  void updatePolish() final;
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  virtual void Layout() = 0;
  // Lays out again when the item changes place, size or visibility; forgotten when this panel
  // goes (the item may outlive it).
  void Follow(QQuickItem* item);

 private:
  bool laying_ = false;
  std::vector<QMetaObject::Connection> follows_;
  QSet<QQuickItem*> followed_;
};

}  // namespace velkorand::launcher
