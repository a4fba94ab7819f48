#pragma once
// A list of a view model's row objects as a QML list model. The view model owns the rows; the
// list only shows them, in order, and stays the same object while its rows are replaced, so a
// view (an open drop-down) keeps its model across rebuilds. Each row is reachable as the role
// "item"; the role "text" (also the display role) is the row's property named at construction,
// and "detail" an optional second one; both follow their properties' notify signals. UI thread only.
#include <QAbstractListModel>
#include <QByteArray>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velkorand::launcher {

class ObjectListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Lists are made by their view models")
  Q_PROPERTY(int count READ Count NOTIFY countChanged)

 public:
  enum Roles { ItemRole = Qt::UserRole + 1, TextRole, DetailRole };

  ObjectListModel(QByteArray textProperty, QByteArray detailProperty = {}, QObject* parent = nullptr);

  // Shows `rows` from now on; the old rows are left to their owner.
  void Replace(std::vector<QObject*> rows);
  const std::vector<QPointer<QObject>>& Rows() const { return rows_; }
  int Count() const { return static_cast<int>(rows_.size()); }

  // The row at `index`, or null outside the list.
  Q_INVOKABLE QObject* at(int index) const;
  // The row's index, or -1 when it isn't listed (null included).
  Q_INVOKABLE int indexOf(QObject* row) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QHash<int, QByteArray> roleNames() const override;

 signals:
  void countChanged();

 private slots:
  void TextChanged();
  void DetailChanged();

 private:
  void Follow(QObject* row, const QByteArray& property, const char* slot);
  void Changed(QObject* row, int role);

  QByteArray textProperty_;
  QByteArray detailProperty_;
  std::vector<QPointer<QObject>> rows_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace velkorand::launcher
