/*
 * Funnels the watched changes into polish requests, so several changes before a frame share one
 * layout. Children are connected as they are added, and items that a subclass passes to Follow are
 * watched besides. While Layout runs, laying_ swallows the signals caused by its own moves and
 * resizes, which would otherwise ask for another polish.
 */
#include "launcher/app/account/MeasuringPanel.h"

namespace velkorand::launcher {

MeasuringPanel::MeasuringPanel(QQuickItem* parent) : QQuickItem(parent) {}

// The children's and followed items' signals still fire while the base destructor runs.
MeasuringPanel::~MeasuringPanel() {
  for (const QMetaObject::Connection& connection : follows_) disconnect(connection);
  for (QQuickItem* child : childItems()) disconnect(child, nullptr, this, nullptr);
}

void MeasuringPanel::Follow(QQuickItem* item) {
  // A Layout may name the same item on each run; the set keeps its connections from piling up.
  if (followed_.contains(item)) return;
  followed_.insert(item);
  follows_.push_back(connect(item, &QQuickItem::xChanged, this, &MeasuringPanel::Relayout));
  follows_.push_back(connect(item, &QQuickItem::yChanged, this, &MeasuringPanel::Relayout));
  follows_.push_back(connect(item, &QQuickItem::heightChanged, this, &MeasuringPanel::Relayout));
  follows_.push_back(connect(item, &QQuickItem::visibleChanged, this, &MeasuringPanel::Relayout));
  // Drops the bare address, so a later item allocated at the same place is connected anew instead
  // of being taken for the old one.
  follows_.push_back(connect(item, &QObject::destroyed, this, [this, item] { followed_.remove(item); }));
}

void MeasuringPanel::Relayout() {
  if (!laying_) polish();
}

void MeasuringPanel::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemChildAddedChange) {
    QQuickItem* child = value.item;
    connect(child, &QQuickItem::implicitWidthChanged, this, &MeasuringPanel::Relayout);
    connect(child, &QQuickItem::implicitHeightChanged, this, &MeasuringPanel::Relayout);
    connect(child, &QQuickItem::visibleChanged, this, &MeasuringPanel::Relayout);
    Relayout();
  } else if (change == ItemChildRemovedChange) {
    disconnect(value.item, nullptr, this, nullptr);
    Relayout();
  }
}

void MeasuringPanel::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  // A pure move changes nothing inside the panel, so only a new size counts.
  if (newGeometry.size() != oldGeometry.size()) Relayout();
}

void MeasuringPanel::updatePolish() {
  laying_ = true;
  Layout();
  laying_ = false;
}

}  // namespace velkorand::launcher
