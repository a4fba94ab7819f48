/*
 * Draws a short rule for each digit still missing from a text. The setters ignore unchanged values
 * and otherwise emit a signal, which the constructor ties to a repaint. paint() then takes the
 * open positions from SlotColumns() and spaces them by Advance(), which is measured by laying text
 * out with the current font.
 */
#include "launcher/app/account/CodeSlots.h"

#include <QPainter>
#include <QPen>
#include <QTextLayout>

#include <cmath>

namespace velkorand::launcher {
namespace {

double LaidOutWidth(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  return line.isValid() ? line.horizontalAdvance() : 0;
}

}  // namespace

CodeSlots::CodeSlots(QQuickItem* parent) : PaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &CodeSlots::lookChanged, this, [this] { update(); });
  connect(this, &CodeSlots::fontChanged, this, [this] { update(); });
}

// Digits fill slots, but positions count every character: "12" with 6 slots gives 2, 3, 4, 5,
// while "12 3" gives 4, 5, 6. Enough digits give an empty list.
std::vector<int> CodeSlots::SlotColumns(const QString& text, int slotCount) {
  int digits = 0;
  for (const QChar c : text) {
    if (c >= u'0' && c <= u'9') ++digits;
  }
  std::vector<int> columns;
  for (int k = digits; k < slotCount; ++k) columns.push_back(static_cast<int>(text.size()) + (k - digits));
  return columns;
}

double CodeSlots::AdvanceOf(const QFont& font) {
  // Subtracting cancels whatever a run has once, leaving the step from one character to the next.
  return LaidOutWidth(QStringLiteral("00"), font) - LaidOutWidth(QStringLiteral("0"), font);
}

double CodeSlots::runWidth(int maximumLength) const {
  return LaidOutWidth(QString(maximumLength < 2 ? 1 : maximumLength, u'0'), font_);
}

void CodeSlots::SetText(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  emit lookChanged();
}

void CodeSlots::SetSlotCount(int count) {
  if (slotCount_ == count) return;
  slotCount_ = count;
  emit lookChanged();
}

void CodeSlots::SetFont(const QFont& font) {
  if (font_ == font) return;
  font_ = font;
  emit fontChanged();
}

void CodeSlots::SetColor(const QColor& colour) {
  if (color_ == colour) return;
  color_ = colour;
  emit lookChanged();
}

void CodeSlots::SetOriginX(double value) {
  if (originX_ == value) return;
  originX_ = value;
  emit lookChanged();
}

void CodeSlots::SetMiddleY(double value) {
  if (middleY_ == value) return;
  middleY_ = value;
  emit lookChanged();
}

void CodeSlots::paint(QPainter* painter) {
  // A default QColor is invalid, so nothing is drawn until a colour is set.
  if (!color_.isValid()) return;
  const double a = Advance();
  // Takes the letter spacing back out, so the rule centres under the digit: advance 20 with
  // spacing 4 gives 16, and a rule from 1.28 to 14.72.
  const double w = a - font_.letterSpacing();
  // pixelSize() is -1 for a font set in points.
  const double size = font_.pixelSize() > 0 ? font_.pixelSize() : font_.pointSizeF();
  // On a whole unit, so the 2-unit rule covers whole pixels.
  const double y = std::round(middleY_ + size * 0.42);
  QPen pen(color_, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(10);
  painter->setPen(pen);
  for (const int c : SlotColumns(text_, slotCount_)) {
    const double x = originX_ + c * a;
    painter->drawLine(QPointF(x + 0.08 * w, y), QPointF(x + 0.92 * w, y));
  }
}

}  // namespace velkorand::launcher
