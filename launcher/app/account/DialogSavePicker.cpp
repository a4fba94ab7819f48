/*
 * Asks for a save path with dialogs built from inline QML and hands the result to a callback. Pick
 * creates and opens the file dialog and returns; the answer comes later through a DialogAnswer,
 * and an accepted file that already exists passes through Confirm's second dialog first. dialog_
 * holds the dialog on show and so blocks another Pick. It is emptied before the callback runs,
 * which may therefore pick again.
 */
#include "launcher/app/account/DialogSavePicker.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <stdexcept>

#include "launcher/app/account/SaveDialogEnter.h"
#include "launcher/core/base/Faults.h"

namespace velkorand::launcher {
namespace {

// The dialog asks nothing of its own before replacing a file (not every implementation can):
// the picker asks, once, with ConfirmSource.
constexpr char DialogSource[] = R"(
import QtQuick
import QtQuick.Dialogs
FileDialog {
    fileMode: FileDialog.SaveFile
    acceptLabel: "Save"
    options: FileDialog.DontConfirmOverwrite
}
)";

// Ok raises accepted and Cancel rejected, the same two signals as the file dialog, so DialogAnswer
// serves both.
constexpr char ConfirmSource[] = R"(
import QtQuick
import QtQuick.Dialogs
MessageDialog {
    title: "Replace the file?"
    buttons: MessageDialog.Ok | MessageDialog.Cancel
}
)";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// "Text (*.txt)", as the dialog lists a choice.
QStringList Filters(const SaveRequest& request) {
  QStringList filters;
  for (const SaveRequest::FileType& type : request.FileTypes) {
    // The name "Text" with the patterns "*.txt" and "*.log" gives "Text (*.txt *.log)".
    QStringList patterns;
    for (const std::string& pattern : type.Patterns) patterns.push_back(Q(pattern));
    filters.push_back(Q(type.Name) + QStringLiteral(" (") + patterns.join(u' ') + QStringLiteral(")"));
  }
  return filters;
}

PickedFile Picked(const QUrl& url) {
  PickedFile file;
  file.Name = url.fileName().toStdString();
  if (url.isLocalFile()) {
    file.LocalPath = url.toLocalFile().toStdString();
  } else {
    // The dialog of a desktop without local files gives nothing to write to.
    file.Write = [](std::span<const std::uint8_t>) { throw std::runtime_error("the chosen place has no local path"); };
  }
  return file;
}

// The file chosen in `dialog`. Qt Quick's own dialog answers a typed name as it is, relative to
// the folder it shows.
QUrl ChosenFile(const QObject& dialog) {
  const QUrl url = dialog.property("selectedFile").toUrl();
  // An empty URL also counts as relative; resolving it would yield the folder itself.
  if (!url.isRelative() || url.isEmpty()) return url;
  QUrl folder = dialog.property("currentFolder").toUrl();
  // Without the last slash the folder's own name would be replaced: "a.txt" against /data/docs
  // gives /data/a.txt, with the slash /data/docs/a.txt.
  if (!folder.path().endsWith(u'/')) folder.setPath(folder.path() + u'/');
  return folder.resolved(url);
}

bool Exists(const QUrl& url) { return url.isLocalFile() && QFileInfo::exists(url.toLocalFile()); }

}  // namespace

DialogSavePicker::DialogSavePicker(QQmlEngine& engine, QWindow* window) : engine_(&engine), window_(window) {}

DialogSavePicker::~DialogSavePicker() {
  if (dialog_) dialog_->deleteLater();
}

void DialogSavePicker::Pick(const SaveRequest& request, Chosen chosen) {
  // engine_ turns null when the engine is destroyed. This refusal is answered before Pick returns,
  // unlike a user's answer.
  if (!engine_ || dialog_) {
    chosen(std::nullopt);
    return;
  }
  QQmlComponent component(engine_);
  component.setData(DialogSource, QUrl(QStringLiteral("qrc:/velkorand/DialogSavePicker.qml")));
  QObject* dialog = component.create();
  // A throw here leaves chosen uncalled and dialog_ empty, so a later Pick can still open.
  if (dialog == nullptr) throw std::runtime_error(component.errorString().toStdString());
  dialog_ = dialog;
  // A name the dialog lacks would only become a dynamic property, so a misspelling here raises no
  // error.
  dialog->setProperty("title", Q(request.Title));
  dialog->setProperty("nameFilters", Filters(request));
  dialog->setProperty("defaultSuffix", Q(request.DefaultExtension));
  dialog->setProperty("currentFolder", QUrl::fromLocalFile(QDir::homePath()));
  dialog->setProperty("selectedFile", QUrl::fromLocalFile(QDir::home().filePath(Q(request.SuggestedName))));
  if (window_) dialog->setProperty("parentWindow", QVariant::fromValue(window_.data()));
  // Answered once, whichever way the dialog ends; the dialog goes with the answer. A file that
  // is there already is replaced only when the user says so.
  auto* answer = new DialogAnswer(
      [this, dialog, chosen = std::move(chosen)](bool accepted) mutable {
        if (!chosen) return;
        Chosen once = std::move(chosen);
        // A moved-from std::function is in an unspecified state; this assignment is what makes the
        // check above stop a second signal.
        chosen = nullptr;
        if (dialog_ == dialog) dialog_ = nullptr;
        const QUrl url = ChosenFile(*dialog);
        dialog->deleteLater();
        if (accepted && Exists(url)) {
          // dialog_ was emptied above and Confirm fills it again within this call, so no other
          // Pick slips in between.
          Confirm(url, std::move(once));
          return;
        }
        std::optional<PickedFile> file;
        if (accepted) file = Picked(url);
        // The callback runs inside a Qt signal, which an exception must not cross.
        core::base::RunReportingFaults("the save picker's answer", [&] { once(std::move(file)); });
      },
      dialog);
  QObject::connect(dialog, SIGNAL(accepted()), answer, SLOT(Accepted()));
  QObject::connect(dialog, SIGNAL(rejected()), answer, SLOT(Rejected()));
  // Opened only after both signals are connected, so no answer can be missed.
  QMetaObject::invokeMethod(dialog, "open");
  if (auto* quick = qobject_cast<QQuickWindow*>(window_.data())) new SaveDialogEnter(dialog, quick);
}

void DialogSavePicker::Confirm(const QUrl& url, Chosen chosen) {
  // Confirm runs from a signal handler, so a missing engine or a failed component answers none
  // instead of throwing as Pick does.
  QObject* dialog = nullptr;
  if (engine_) {
    QQmlComponent component(engine_);
    component.setData(ConfirmSource, QUrl(QStringLiteral("qrc:/velkorand/DialogSavePickerConfirm.qml")));
    dialog = component.create();
  }
  if (dialog == nullptr) {
    // Without a question to ask nothing is replaced.
    core::base::RunReportingFaults("the save picker's answer", [&] { chosen(std::nullopt); });
    return;
  }
  dialog_ = dialog;
  dialog->setProperty("text", QStringLiteral("\u201C%1\u201D already exists.").arg(url.fileName()));
  dialog->setProperty("informativeText", QStringLiteral("Replace it? Its contents will be lost."));
  if (window_) dialog->setProperty("parentWindow", QVariant::fromValue(window_.data()));
  auto* answer = new DialogAnswer(
      [this, dialog, url, chosen = std::move(chosen)](bool replace) mutable {
        if (!chosen) return;
        const Chosen once = std::move(chosen);
        chosen = nullptr;
        if (dialog_ == dialog) dialog_ = nullptr;
        dialog->deleteLater();
        std::optional<PickedFile> file;
        if (replace) file = Picked(url);
        core::base::RunReportingFaults("the save picker's answer", [&] { once(std::move(file)); });
      },
      dialog);
  QObject::connect(dialog, SIGNAL(accepted()), answer, SLOT(Accepted()));
  QObject::connect(dialog, SIGNAL(rejected()), answer, SLOT(Rejected()));
  QMetaObject::invokeMethod(dialog, "open");
}

// Neither slot guards against a repeat; the functions given by Pick and Confirm do that by
// emptying chosen.
void DialogAnswer::Accepted() {
  if (then_) then_(true);
}

void DialogAnswer::Rejected() {
  if (then_) then_(false);
}

}  // namespace velkorand::launcher
