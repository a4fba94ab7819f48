#pragma once
// The save picker of a window over the file dialog of Qt Quick Dialogs: asks where to save, as
// the request says (title, suggested name in the home folder, default extension, file types),
// and answers the chosen file, or none when the user cancels. A file that exists already is
// answered only after the user agreed to replace it in a second dialog. One dialog at a time; a
// pick asked while one is open answers none. UI thread only; the answer arrives on the UI thread.
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <QWindow>

#include <functional>

#include "launcher/app/account/ISavePicker.h"

namespace velkorand::launcher {

// Hears how one dialog ended (the dialog's signals are known by name only).
class DialogAnswer : public QObject {
  Q_OBJECT

 public:
  explicit DialogAnswer(std::function<void(bool accepted)> then, QObject* parent)
      : QObject(parent), then_(std::move(then)) {}

 public slots:
  void Accepted();
  void Rejected();

 private:
  std::function<void(bool accepted)> then_;
};

class DialogSavePicker final : public ISavePicker {
 public:
  // The engine makes the dialog; the window is its parent.
  DialogSavePicker(QQmlEngine& engine, QWindow* window);
  ~DialogSavePicker() override;
  DialogSavePicker(const DialogSavePicker&) = delete;
  DialogSavePicker& operator=(const DialogSavePicker&) = delete;

  void Pick(const SaveRequest& request, Chosen chosen) override;
  // The window the dialogs belong to, when it is made after the picker.
  void SetWindow(QWindow* window) { window_ = window; }

  // The dialog on show (the file dialog or the question whether to replace the file), or null
  // (for tests, which answer it in the user's place).
  QObject* Open() const { return dialog_; }

 private:
  void Confirm(const QUrl& url, Chosen chosen);

  QPointer<QQmlEngine> engine_;
  QPointer<QWindow> window_;
  QPointer<QObject> dialog_;
};

}  // namespace velkorand::launcher
