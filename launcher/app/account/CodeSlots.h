#pragma once
// The slot lines of a digit-code box: a short rule under every character position that still
// waits for a digit, counted on from the end of the text, so the rules disappear one by one as
// digits are typed. The box places this item under its text and tells it where the text line
// starts and where its middle is. UI thread only.
#include <QColor>
#include <QFont>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

#include "launcher/app/hud/PaintedItem.h"

namespace velkorand::launcher {

class CodeSlots : public velkorand::launcher::PaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ Text WRITE SetText NOTIFY lookChanged)
  Q_PROPERTY(int slotCount READ SlotCount WRITE SetSlotCount NOTIFY lookChanged)
  Q_PROPERTY(QFont font READ Font WRITE SetFont NOTIFY fontChanged)
  Q_PROPERTY(QColor color READ Color WRITE SetColor NOTIFY lookChanged)
  // Where the first character's left edge is, and the middle of the text line, in this item.
  Q_PROPERTY(double originX READ OriginX WRITE SetOriginX NOTIFY lookChanged)
  Q_PROPERTY(double middleY READ MiddleY WRITE SetMiddleY NOTIFY lookChanged)
  Q_PROPERTY(double advance READ Advance NOTIFY fontChanged)

 public:
  explicit CodeSlots(QQuickItem* parent = nullptr);

  QString Text() const { return text_; }
  int SlotCount() const { return slotCount_; }
  QFont Font() const { return font_; }
  QColor Color() const { return color_; }
  double OriginX() const { return originX_; }
  double MiddleY() const { return middleY_; }
  void SetText(const QString& text);
  void SetSlotCount(int count);
  void SetFont(const QFont& font);
  void SetColor(const QColor& colour);
  void SetOriginX(double value);
  void SetMiddleY(double value);

  // The character positions still waiting for a digit.
  static std::vector<int> SlotColumns(const QString& text, int slotCount);
  // The advance of one character: the width of "00" less that of "0", letter spacing included.
  static double AdvanceOf(const QFont& font);
  double Advance() const { return AdvanceOf(font_); }
  // The laid-out width of a run of '0' as long as the maximum length (one below 2).
  Q_INVOKABLE double runWidth(int maximumLength) const;

  void paint(QPainter* painter) override;

 signals:
  void lookChanged();
  void fontChanged();

 private:
  QString text_;
  int slotCount_ = 0;
  QFont font_;
  QColor color_;
  double originX_ = 0;
  double middleY_ = 0;
};

}  // namespace velkorand::launcher
