#pragma once
// The footer of a step: its Back button at the left and its Forward button at the right, side
// by side when they fit, else Back on top and Forward at the bottom right (or, with backWraps,
// Back's text wrapped in the width beside Forward). Forward takes Enter and Back takes Escape
// through the window's FooterKeys. Its children are exactly Back and Forward, kept in that
// order by the footer. UI thread only.
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace velkorand::launcher {

class StepFooter : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QQuickItem* back READ Back WRITE SetBack NOTIFY backChanged)
  Q_PROPERTY(QQuickItem* forward READ Forward WRITE SetForward NOTIFY forwardChanged)
  Q_PROPERTY(bool forwardTakesEnter READ ForwardTakesEnter WRITE SetForwardTakesEnter NOTIFY forwardTakesEnterChanged)
  Q_PROPERTY(bool backTakesEsc READ BackTakesEsc WRITE SetBackTakesEsc NOTIFY backTakesEscChanged)
  Q_PROPERTY(bool backWraps READ BackWraps WRITE SetBackWraps NOTIFY backWrapsChanged)
  Q_PROPERTY(bool twoRows READ TwoRows NOTIFY twoRowsChanged)
  // Room kept free above the buttons (part of the footer's height), for lines placed over it.
  Q_PROPERTY(double topMargin READ TopMargin WRITE SetTopMargin NOTIFY topMarginChanged)

 public:
  explicit StepFooter(QQuickItem* parent = nullptr);
  ~StepFooter() override;

  QQuickItem* Back() const { return back_; }
  QQuickItem* Forward() const { return forward_; }
  bool ForwardTakesEnter() const { return forwardTakesEnter_; }
  bool BackTakesEsc() const { return backTakesEsc_; }
  bool BackWraps() const { return backWraps_; }
  // Whether the last layout stacked the buttons.
  bool TwoRows() const { return twoRows_; }
  double TopMargin() const { return topMargin_; }
  void SetTopMargin(double value);
  void SetBack(QQuickItem* item);
  void SetForward(QQuickItem* item);
  void SetForwardTakesEnter(bool value);
  void SetBackTakesEsc(bool value);
  void SetBackWraps(bool value);

  // The button Enter presses (Forward, when it takes Enter and shows enabled), or null.
  QQuickItem* DefaultButton() const;
  // The button Escape presses, or null.
  QQuickItem* CancelButton() const;

 signals:
  void backChanged();
  void forwardChanged();
  void forwardTakesEnterChanged();
  void backTakesEscChanged();
  void backWrapsChanged();
  void twoRowsChanged();
  void topMarginChanged();

 protected:
  void updatePolish() override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void Adopt(QPointer<QQuickItem>& slot, QQuickItem* item);
  void MarkButtons();
  void Remeasure();

  QPointer<QQuickItem> back_;
  QPointer<QQuickItem> forward_;
  bool forwardTakesEnter_ = true;
  bool backTakesEsc_ = true;
  bool backWraps_ = false;
  bool twoRows_ = false;
  double topMargin_ = 0;
  bool laying_ = false;
};

}  // namespace velkorand::launcher
