/*
 * Shows a view model's row objects to QML as a flat list and turns their property notifications
 * into dataChanged. Replace swaps the rows inside a model reset and connects the new rows' notify
 * signals to this model's slots; a later notification finds its row again through sender() and
 * indexOf. The rows are held weakly, so one that has been destroyed reads as null and yields an
 * empty value until the next Replace.
 */
#include "launcher/app/ObjectListModel.h"

#include <QMetaMethod>
#include <QMetaProperty>

#include <utility>

namespace velkorand::launcher {

ObjectListModel::ObjectListModel(QByteArray textProperty, QByteArray detailProperty, QObject* parent)
    : QAbstractListModel(parent), textProperty_(std::move(textProperty)), detailProperty_(std::move(detailProperty)) {}

// Connects through the meta-object, since the property names are known only at run time. A null
// row, an empty or unknown name, or a property without a notify signal is skipped: the row stays
// listed, but that property isn't followed. `slot` must be the exact signature, such as
// "TextChanged()".
void ObjectListModel::Follow(QObject* row, const QByteArray& property, const char* slot) {
  if (row == nullptr || property.isEmpty()) return;
  const int index = row->metaObject()->indexOfProperty(property.constData());
  if (index < 0) return;
  const QMetaMethod notify = row->metaObject()->property(index).notifySignal();
  if (!notify.isValid()) return;
  const QMetaMethod changed = metaObject()->method(metaObject()->indexOfMethod(slot));
  connections_.push_back(QObject::connect(row, notify, this, changed));
}

void ObjectListModel::Replace(std::vector<QObject*> rows) {
  const bool countChanges = rows.size() != rows_.size();
  beginResetModel();
  // Without this, a row dropped from the list would go on calling the slots, and a row that stays
  // would be connected twice.
  for (const QMetaObject::Connection& connection : connections_) QObject::disconnect(connection);
  connections_.clear();
  rows_.assign(rows.begin(), rows.end());
  for (QObject* row : rows) {
    Follow(row, textProperty_, "TextChanged()");
    Follow(row, detailProperty_, "DetailChanged()");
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
  if (role == DetailRole) return detailProperty_.isEmpty() ? QVariant(QString()) : row->property(detailProperty_.constData());
  return {};
}

QHash<int, QByteArray> ObjectListModel::roleNames() const {
  return {{ItemRole, "item"}, {TextRole, "text"}, {DetailRole, "detail"}, {Qt::DisplayRole, "display"}};
}

void ObjectListModel::TextChanged() { Changed(sender(), TextRole); }

void ObjectListModel::DetailChanged() { Changed(sender(), DetailRole); }

void ObjectListModel::Changed(QObject* row, int role) {
  const int index = indexOf(row);
  if (index < 0) return;
  const QModelIndex changed = this->index(index);
  // The text answers two roles, so both are named; a view reading only the display role would
  // otherwise keep the old text.
  if (role == TextRole) {
    emit dataChanged(changed, changed, {TextRole, Qt::DisplayRole});
  } else {
    emit dataChanged(changed, changed, {role});
  }
}

}  // namespace velkorand::launcher
