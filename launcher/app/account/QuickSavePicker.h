#pragma once
// The save picker of the QML window: a pick is handed to the view as PickWanted with a ticket,
// the view shows its file dialog (QtQuick.Dialogs' FileDialog in save mode) and answers Choose
// with the ticket and the chosen file, or Cancel. A file outside the local file system has no
// local path and no stream Qt could write, so such a save reports that it couldn't be written.
// UI thread.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <map>

#include "launcher/app/account/ISavePicker.h"

namespace velkorand::launcher {

class QuickSavePicker : public QObject, public ISavePicker {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made where the account side is composed")

 public:
  explicit QuickSavePicker(QObject* parent = nullptr) : QObject(parent) {}

  void Pick(const SaveRequest& request, Chosen chosen) override;

  // The view's answers; an unknown or spent ticket is ignored.
  Q_INVOKABLE void Choose(int ticket, const QUrl& file);
  Q_INVOKABLE void Cancel(int ticket);

  // How many picks wait for the view's answer.
  std::size_t Waiting() const { return waiting_.size(); }

 signals:
  // nameFilters in the file dialog's form: "Text (*.txt)".
  void PickWanted(int ticket, const QString& title, const QString& suggestedName, const QString& defaultSuffix,
                  const QStringList& nameFilters);

 private:
  int next_ = 0;
  std::map<int, Chosen> waiting_;
};

}  // namespace velkorand::launcher
