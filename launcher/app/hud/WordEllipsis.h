#pragma once
// Cuts a wrapping text at a word, with an ellipsis, so that it fits a box (the news panel): a
// Text binds its text to `shown` and hands its own font and size here. Text that fits is shown
// whole; otherwise the longest run of whole words that fits with "…" after it, and, when not
// even the first word fits, as many of its characters as do. Lines wrap at word boundaries, a
// word longer than the width anywhere, as the Text's own wrapping does. UI thread only.
#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velkorand::launcher {

class WordEllipsis : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ Text WRITE SetText NOTIFY inputChanged)
  Q_PROPERTY(QFont font READ Font WRITE SetFont NOTIFY inputChanged)
  Q_PROPERTY(double width READ Width WRITE SetWidth NOTIFY inputChanged)
  Q_PROPERTY(double height READ Height WRITE SetHeight NOTIFY inputChanged)
  Q_PROPERTY(QString shown READ Shown NOTIFY shownChanged)
  Q_PROPERTY(bool cut READ Cut NOTIFY shownChanged)

 public:
  explicit WordEllipsis(QObject* parent = nullptr);

  const QString& Text() const { return text_; }
  void SetText(const QString& text);
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& font);
  double Width() const { return width_; }
  void SetWidth(double width);
  double Height() const { return height_; }
  void SetHeight(double height);
  const QString& Shown() const { return shown_; }
  bool Cut() const { return cut_; }

  // The text as it fits `width` × `height` in `font`.
  static QString Fit(const QString& text, const QFont& font, double width, double height);

 signals:
  void inputChanged();
  void shownChanged();

 private:
  void Update();

  QString text_;
  QFont font_;
  double width_ = 0;
  double height_ = 0;
  QString shown_;
  bool cut_ = false;
};

}  // namespace velkorand::launcher
