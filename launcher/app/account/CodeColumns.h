#pragma once
// The ten recovery-code rows in two columns (01–05 left, 06–10 right) at the largest font size
// from 18 down to 13 that fits them side by side, or in one column at 13 when the room is
// narrow. It sets the font size of every text in its rows itself. The room is `availableWidth`
// when set (a panel sized by its content), else the panel's width. UI thread only.
#include <QtQml/qqmlregistration.h>

#include "launcher/app/account/MeasuringPanel.h"

namespace velkorand::launcher {

class CodeColumns : public velkorand::launcher::MeasuringPanel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double availableWidth READ AvailableWidth WRITE SetAvailableWidth NOTIFY availableWidthChanged)
  Q_PROPERTY(int columns READ Columns NOTIFY measured)
  Q_PROPERTY(double fontSize READ FontSize NOTIFY measured)

 public:
  explicit CodeColumns(QQuickItem* parent = nullptr);

  static constexpr double ColumnGap = 28;

  double AvailableWidth() const { return availableWidth_; }
  void SetAvailableWidth(double value);
  int Columns() const { return columns_; }
  double FontSize() const { return fontSize_; }
  QSizeF Cell() const { return cell_; }

  // Sets every row's texts to the font size and returns the largest row.
  QSizeF Measure(double fontSize);
  // The panel's size for the current cells and column count.
  QSizeF Whole() const;

 signals:
  void availableWidthChanged();
  void measured();

 protected:
  void Layout() override;

 private:
  QList<QQuickItem*> Rows() const;
  double Gap() const { return columns_ == 2 ? 6 : 2; }

  double availableWidth_ = -1;
  int columns_ = 2;
  double fontSize_ = 18;
  QSizeF cell_;
};

}  // namespace velkorand::launcher
