/*
 * Lays row items out as equal cells in one or two columns, finding the font size by trial.
 * Layout() works out the room, then calls Measure() with falling sizes; each call changes the real
 * items and leaves its size and largest cell in the members. Whole() and Gap() read the cell and
 * column count, so both must be settled before the panel's size and the positions are computed.
 */
#include "launcher/app/account/CodeColumns.h"

#include <QFont>
#include <QMetaObject>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkorand::launcher {
namespace {

// Every text below (and at) an item takes the size; the rows' positioners lay out again at once,
// so their implicit sizes are current when the panel reads them.
void SetFontSize(QQuickItem* item, double size) {
  // Children go first, so an outer positioner lays out from inner sizes that are already new.
  for (QQuickItem* child : item->childItems()) SetFontSize(child, size);
  const QVariant font = item->property("font");
  if (font.metaType() == QMetaType::fromType<QFont>()) {
    QFont f = font.value<QFont>();
    if (f.pixelSize() != static_cast<int>(size)) {
      f.setPixelSize(static_cast<int>(size));
      item->setProperty("font", f);
    }
  }
  if (item->metaObject()->indexOfMethod("forceLayout()") >= 0) QMetaObject::invokeMethod(item, "forceLayout");
}

}  // namespace

CodeColumns::CodeColumns(QQuickItem* parent) : MeasuringPanel(parent) {}

void CodeColumns::SetAvailableWidth(double value) {
  if (availableWidth_ == value) return;
  availableWidth_ = value;
  emit availableWidthChanged();
  Relayout();
}

QList<QQuickItem*> CodeColumns::Rows() const {
  QList<QQuickItem*> rows;
  // A repeater making the rows sits among them, as an item of no size of its own.
  for (QQuickItem* child : childItems()) {
    if (!child->inherits("QQuickRepeater")) rows.push_back(child);
  }
  return rows;
}

QSizeF CodeColumns::Measure(double fontSize) {
  QSizeF cell;
  for (QQuickItem* row : Rows()) {
    SetFontSize(row, fontSize);
    cell = cell.expandedTo(QSizeF(row->implicitWidth(), row->implicitHeight()));
  }
  fontSize_ = fontSize;
  cell_ = cell;
  return cell;
}

QSizeF CodeColumns::Whole() const {
  const auto count = static_cast<int>(Rows().size());
  if (count == 0) return {0, 0};
  // Rounds up: 7 items in 2 columns give 4 rows.
  const int rows = (count + columns_ - 1) / columns_;
  return {columns_ * cell_.width() + (columns_ - 1) * ColumnGap, rows * cell_.height() + (rows - 1) * Gap()};
}

void CodeColumns::Layout() {
  const QList<QQuickItem*> rows = Rows();
  if (rows.isEmpty()) {
    cell_ = {};
    setImplicitSize(0, 0);
    emit measured();
    return;
  }
  const double room = availableWidth_ >= 0 ? availableWidth_
                      : widthValid()        ? width()
                                            : std::numeric_limits<double>::infinity();
  // An earlier layout may have left this at 1.
  columns_ = 2;
  bool fits = false;
  for (double f = 18; f >= 13; f -= 1) {
    const QSizeF cell = Measure(f);
    // Cells 150 wide need 2 * 150 + 28 = 328. The 0.001 absorbs floating-point rounding, and
    // infinite room passes at 18.
    if (room + 0.001 >= 2 * cell.width() + ColumnGap) {
      fits = true;
      break;
    }
  }
  // The last trial was at 13, so the fonts and the cell already suit the single column.
  if (!fits) columns_ = 1;
  const QSizeF whole = Whole();
  setImplicitSize(whole.width(), whole.height());
  const auto count = static_cast<int>(rows.size());
  const int perColumn = (count + columns_ - 1) / columns_;
  for (int i = 0; i < count; ++i) {
    // Fills downwards: with 10 items perColumn is 5, so index 7 lands in column 1, row 2.
    const int column = i / perColumn;
    const int row = i % perColumn;
    rows[i]->setPosition(QPointF(column * (cell_.width() + ColumnGap), row * (cell_.height() + Gap())));
    rows[i]->setSize(cell_);
  }
  emit measured();
}

}  // namespace velkorand::launcher
