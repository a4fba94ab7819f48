#include "launcher/app/ObjectListModel.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <utility>

namespace velkorand::launcher {

ObjectListModel::ObjectListModel(QByteArray textProperty, QObject* parent)
    : QAbstractListModel(parent), textProperty_(std::move(textProperty)) {}

void ObjectListModel::Replace(std::vector<QObject*> rows) {
  const bool countChanges = rows.size() != rows_.size();
  beginResetModel();
  for (const QMetaObject::Connection& connection : connections_) QObject::disconnect(connection);
  connections_.clear();
  rows_.assign(rows.begin(), rows.end());
  const QMetaMethod changed = metaObject()->method(metaObject()->indexOfMethod("TextChanged()"));
  for (QObject* row : rows) {
    if (row == nullptr) continue;
    const int property = row->metaObject()->indexOfProperty(textProperty_.constData());
    if (property < 0) continue;
    const QMetaMethod notify = row->metaObject()->property(property).notifySignal();
    if (!notify.isValid()) continue;
    connections_.push_back(QObject::connect(row, notify, this, changed));
  }
  endResetModel();
  if (countChanges) emit countChanged();
}

QObject* ObjectListModel::at(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return rows_[static_cast<std::size_t>(index)].data();
}

int ObjectListModel::indexOf(QObject* row) const {
  if (row == nullptr) return -1;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].data() == row) return static_cast<int>(i);
  }
  return -1;
}

int ObjectListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant ObjectListModel::data(const QModelIndex& index, int role) const {
  QObject* row = index.isValid() ? at(index.row()) : nullptr;
  if (row == nullptr) return {};
  if (role == ItemRole) return QVariant::fromValue(row);
  if (role == TextRole || role == Qt::DisplayRole) return row->property(textProperty_.constData());
  return {};
}

QHash<int, QByteArray> ObjectListModel::roleNames() const {
  return {{ItemRole, "item"}, {TextRole, "text"}, {Qt::DisplayRole, "display"}};
}

void ObjectListModel::TextChanged() {
  const int index = indexOf(sender());
  if (index < 0) return;
  const QModelIndex changed = this->index(index);
  emit dataChanged(changed, changed, {TextRole, Qt::DisplayRole});
}

}  // namespace velkorand::launcher
