#pragma once
// The Settings page's launch-options row: the user's extra game arguments, checked with the game
// launch's own rules, held at once for the next Play of this run and then written to
// settings.json on a worker, with one message line saying how that went. Lives on the UI thread;
// only the store save runs on a worker. The held options live in the shared LoadedSettings and
// are changed only under SettingsStore::FieldsLock(), so a save never copies a half-written text.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/app/hud/Command.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/base/UiInvoker.h"
#include "launcher/core/files/LauncherSettings.h"
#include "launcher/core/files/SettingsStore.h"

namespace velkorand::launcher {

class LaunchOptionsViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the main view model")
  Q_PROPERTY(QString Text READ Text WRITE SetText NOTIFY TextChanged)
  Q_PROPERTY(QString Held READ Held NOTIFY HeldChanged)
  Q_PROPERTY(bool HasHeld READ HasHeld NOTIFY HasHeldChanged)
  Q_PROPERTY(QString Message READ Message NOTIFY MessageChanged)
  Q_PROPERTY(bool IsProblem READ IsProblem NOTIFY IsProblemChanged)
  Q_PROPERTY(bool HasSavedMessage READ HasSavedMessage NOTIFY HasSavedMessageChanged)
  Q_PROPERTY(velkorand::launcher::Command* Save READ Save CONSTANT)

 public:
  // Writes the loaded settings; blocking, run on a worker. None when written, else why not.
  using SaveFunction = std::function<std::optional<std::string>()>;
  using Log = std::function<void(std::string_view line)>;

  static constexpr std::string_view NotWritable =
      "Kept for this run only: settings.json can't be changed (the warning above says why).";

  LaunchOptionsViewModel(core::files::LoadedSettings& loaded, SaveFunction save,
                         std::shared_ptr<core::base::UiInvoker> invoker, QObject* parent = nullptr);

  // Over the store's save; `log` (none: standard output) takes the line of a failed write.
  static std::unique_ptr<LaunchOptionsViewModel> ForStore(const core::files::SettingsStore& store,
                                                          core::files::LoadedSettings& loaded, Log log,
                                                          std::shared_ptr<core::base::UiInvoker> invoker,
                                                          QObject* parent = nullptr);
  // The same over settings that the model and every save it starts hold.
  static std::unique_ptr<LaunchOptionsViewModel> ForStore(const core::files::SettingsStore& store,
                                                          std::shared_ptr<core::files::LoadedSettings> loaded,
                                                          Log log, std::shared_ptr<core::base::UiInvoker> invoker,
                                                          QObject* parent = nullptr);
  // The save function of ForStore, which holds `loaded`. The store saves one at a time and copies
  // the fields itself.
  static SaveFunction StoreSave(core::files::SettingsStore store, std::shared_ptr<core::files::LoadedSettings> loaded,
                                Log log);

  QString Text() const { return text_; }
  void SetText(const QString& text);
  QString Held() const;
  bool HasHeld() const;
  QString Message() const { return message_; }
  bool IsProblem() const { return isProblem_; }
  bool HasSavedMessage() const { return !message_.isEmpty() && !isProblem_; }
  Command* Save() const { return save_.get(); }

  // What the Save command runs. The job ends once the message of this save is settled (or
  // right away when the text was refused).
  core::base::Job SaveAsync();

  // Mirrors every announced property name, in order.
  core::base::Signal<std::string> Changed;

 signals:
  void TextChanged();
  void HeldChanged();
  void HasHeldChanged();
  void MessageChanged();
  void IsProblemChanged();
  void HasSavedMessageChanged();

 private:
  void Say(const QString& message, bool problem);
  void Raise(const char* name);

  core::files::LoadedSettings& loaded_;
  SaveFunction saveFunction_;
  std::shared_ptr<core::base::UiInvoker> invoker_;
  QString text_;
  QString message_;
  bool isProblem_ = false;
  std::unique_ptr<Command> save_;
};

}  // namespace velkorand::launcher
