/*
 * Measures the page after each frame's animation step and adjusts the notice box's height limit.
 * Entering a window connects Fit to that window's frames, and the setters request a new frame so
 * that a changed input is measured soon. Fit collects the geometry of the scroller, frame and box
 * and leaves the arithmetic to NoticeBoxFit.
 */
#include "launcher/app/legal/NoticeBoxFitter.h"

#include <QQuickWindow>

#include "launcher/core/base/Faults.h"
#include "launcher/core/legal/NoticeBoxFit.h"

namespace velkorand::launcher {

NoticeBoxFitter::NoticeBoxFitter(QQuickItem* parent) : QQuickItem(parent) {}

void NoticeBoxFitter::SetFrame(QQuickItem* frame) {
  if (frame_ == frame) return;
  frame_ = frame;
  emit frameChanged();
  if (window()) window()->update();
}

void NoticeBoxFitter::SetBox(QQuickItem* box) {
  if (box_ == box) return;
  box_ = box;
  emit boxChanged();
  if (window()) window()->update();
}

void NoticeBoxFitter::SetActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  emit activeChanged();
  // A frame is coming anyway when the reading panel appears; asking makes sure of it.
  if (active_ && window()) window()->update();
}

void NoticeBoxFitter::itemChange(ItemChange change, const ItemChangeData& value) {
  if (change == ItemSceneChange) Follow(value.window);
  QQuickItem::itemChange(change, value);
}

void NoticeBoxFitter::Follow(QQuickWindow* window) {
  // Dropping the former connection first keeps at most one window driving Fit; leaving a scene
  // passes null and ends with none.
  disconnect(frames_);
  if (!window) return;
  // After the frame's polish, so the positioners have laid the page out.
  frames_ = connect(window, &QQuickWindow::afterAnimating, this,
                    [this] { core::base::RunReportingFaults("legal page notice box", [this] { Fit(); }); });
}

QQuickItem* NoticeBoxFitter::Scroller() const {
  const QQuickItem* view = parentItem();
  if (!view) return nullptr;
  // The search starts above the view, so a view that is itself a Flickable isn't taken for its own
  // scroller.
  for (QQuickItem* item = view->parentItem(); item; item = item->parentItem())
    if (item->inherits("QQuickFlickable")) return item;
  return nullptr;
}

void NoticeBoxFitter::Fit() {
  if (!active_ || !box_ || !frame_ || !box_->isVisible()) return;
  QQuickItem* scroller = Scroller();
  if (!scroller) return;
  const QPointF origin = frame_->mapToItem(scroller, QPointF(0, 0));
  core::legal::NoticeBoxGeometry geometry;
  geometry.ViewportHeight = scroller->height();
  geometry.ExtentHeight = scroller->property("contentHeight").toDouble();
  // A Flickable left to size its content itself answers -1: its content item has the height.
  if (geometry.ExtentHeight < 0)
    if (auto* content = scroller->property("contentItem").value<QQuickItem*>()) geometry.ExtentHeight = content->height();
  // The mapped origin moves as the page scrolls, and adding contentY cancels that: a frame seen at
  // -120 with contentY 300 lies at 180 in the content.
  geometry.FrameTop = origin.y() + scroller->property("contentY").toDouble();
  geometry.FrameHeight = frame_->height();
  geometry.BoxHeight = box_->height();
  geometry.CurrentLimit = box_->property("maxHeight").toDouble();
  // An empty answer leaves the property alone, so no new layout is triggered.
  if (const auto limit = core::legal::NoticeBoxFit::Fit(geometry)) box_->setProperty("maxHeight", *limit);
}

}  // namespace velkorand::launcher
