#pragma once
// Copies recovery codes (or an authenticator key) to the clipboard, clears them from it again
// only while it still holds exactly what was copied (the clipboard and X11's primary selection),
// and saves the codes to a file the user picks, readable by its owner only. Results are optional
// notes: nothing to show, or a text with a problem flag. Keeps no state: remembering what was
// copied is the screens' business.
//
// UI thread, except the file write of a save, which runs on a worker thread; the save's note
// arrives on the UI thread. Several copies, clears and saves may be under way at once.
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/app/account/IClipboard.h"
#include "launcher/app/account/ISavePicker.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/UiInvoker.h"

namespace velkorand::launcher {

// The note a copy or a save shows. A plain value.
struct CodesNote {
  std::string Text;
  bool IsProblem = false;

  bool operator==(const CodesNote&) const = default;
};

class CodesActions : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made where the account side is composed")

 public:
  using Saved = std::function<void(std::optional<CodesNote> note)>;

  static const SaveRequest& RecoveryCodesRequest();

  // No clipboard or no picker: the window has none, and copies or saves answer no note.
  CodesActions(std::shared_ptr<IClipboard> clipboard, std::shared_ptr<ISavePicker> picker,
               std::shared_ptr<core::base::UiInvoker> invoker, QObject* parent = nullptr);
  ~CodesActions() override;

  std::optional<CodesNote> Copy(const std::string& text, const std::string& doneText);
  // Clears the clipboard (and the primary selection) where it still holds exactly the text;
  // failures end it quietly. Only what this application still owns is read, so no other client
  // is waited on. The job has ended when it answers (the clipboard is synchronous).
  core::base::Job ClearIfHoldsAsync(const std::string& text);
  void ClearIfHolds(const std::string& text);
  // Lets the user pick a file and writes the text there; `saved` runs on the UI thread with the
  // note. The job ends after `saved` ran.
  core::base::Job Save(const std::string& fileText, Saved saved);

  // The QML faces: a note is null or a map with the members Text and IsProblem.
  Q_INVOKABLE QVariant copy(const QString& text, const QString& doneText);
  Q_INVOKABLE void clearIfHolds(const QString& text);
  // Calls `saved` once the save has ended: with the note's text and problem flag, or with no
  // arguments when there is nothing to show.
  Q_INVOKABLE void save(const QString& fileText, const QJSValue& saved);

  static QVariant ToVariant(const std::optional<CodesNote>& note);

 private:
  std::shared_ptr<IClipboard> clipboard_;
  std::shared_ptr<ISavePicker> picker_;
  std::shared_ptr<core::base::UiInvoker> invoker_;
  std::shared_ptr<const int> life_ = std::make_shared<const int>(0);  // saves of gone actions land nowhere
};

}  // namespace velkorand::launcher
