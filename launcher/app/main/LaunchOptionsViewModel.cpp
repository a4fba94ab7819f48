/*
 * Keeps the launch options as typed apart from those held in the shared settings, and moves the
 * typed text across when a save is asked for. A save checks the text, writes it into the settings
 * in memory, then hands the disk write to a UI job whose result sets the message line. The
 * settings' fields are read and written here under the store's fields lock, which is released
 * before the store is told to save.
 */
#include "launcher/app/main/LaunchOptionsViewModel.h"

#include <QPointer>

#include <mutex>
#include <string_view>

#include "launcher/app/PropertyAnnouncer.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/UiJob.h"
#include "launcher/core/launch/LaunchOptions.h"
#include "launcher/core/logs/LauncherLog.h"

namespace velkorand::launcher {

namespace {

using core::files::LoadedSettings;
using core::files::SettingsStore;

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

// For a space, a tab, "-v" and a space, start stops at 2 and end at 4, giving "-v". An all-blank
// text brings start up to end and gives an empty string.
QString TrimmedOfBlanks(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && IsBlank(text[start])) ++start;
  while (end > start && IsBlank(text[end - 1])) --end;
  return text.mid(start, end - start);
}

// Borrows the string's buffer without a copy, so the QString must outlive the view.
std::u16string_view Utf16(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

}  // namespace

LaunchOptionsViewModel::LaunchOptionsViewModel(LoadedSettings& loaded, SaveFunction save,
                                               std::shared_ptr<core::base::UiInvoker> invoker, QObject* parent)
    : QObject(parent), loaded_(loaded), saveFunction_(std::move(save)), invoker_(std::move(invoker)) {
  {
    std::lock_guard fields(SettingsStore::FieldsLock());
    text_ = QString::fromStdString(loaded_.Settings.LaunchOptions.value_or(""));
  }
  save_ = std::make_unique<Command>([this] { SaveAsync(); });
}

std::unique_ptr<LaunchOptionsViewModel> LaunchOptionsViewModel::ForStore(const SettingsStore& store,
                                                                         LoadedSettings& loaded, Log log,
                                                                         std::shared_ptr<core::base::UiInvoker> invoker,
                                                                         QObject* parent) {
  // The caller keeps `loaded` alive for as long as the model and its saves: it is not owned here.
  return ForStore(store, std::shared_ptr<LoadedSettings>(std::shared_ptr<LoadedSettings>(), &loaded), std::move(log),
                  invoker, parent);
}

std::unique_ptr<LaunchOptionsViewModel> LaunchOptionsViewModel::ForStore(const SettingsStore& store,
                                                                         std::shared_ptr<LoadedSettings> loaded,
                                                                         Log log,
                                                                         std::shared_ptr<core::base::UiInvoker> invoker,
                                                                         QObject* parent) {
  // Taken before `loaded` is moved away in the next statement. The save function keeps the
  // settings alive, and the model's loaded_ reference relies on that.
  LoadedSettings& shown = *loaded;
  return std::make_unique<LaunchOptionsViewModel>(shown, StoreSave(store, std::move(loaded), std::move(log)), invoker,
                                                  parent);
}

// The returned function answers nothing on success and a message for the user otherwise. It holds
// its own store, so it doesn't depend on the model being alive.
LaunchOptionsViewModel::SaveFunction LaunchOptionsViewModel::StoreSave(SettingsStore store,
                                                                       std::shared_ptr<LoadedSettings> loaded, Log log) {
  if (!log) log = core::logs::LauncherLog::StandardOutputSink();
  return [store = std::move(store), loaded = std::move(loaded), log = std::move(log)]() -> std::optional<std::string> {
    bool writable = false;
    {
      std::lock_guard fields(SettingsStore::FieldsLock());
      writable = loaded->Writable;
    }
    if (!writable) return std::string(NotWritable);
    try {
      // The store serialises the saves itself; holding a lock around it here would only make
      // the UI wait on the disk the next time it changes a setting.
      store.Save(*loaded);
      return std::nullopt;
    } catch (const core::base::IoError& error) {
      // SaveAsync has already put the new options into the settings in memory, so a failed write
      // leaves them in force until the run ends.
      log(std::string("[LAUNCHER] the Launch options couldn't be saved: ") + error.what());
      return std::string("Kept for this run only: ") + error.what();
    }
  };
}

// Setting the same text again leaves the message in place; a real edit clears it, since it spoke
// of the earlier text.
void LaunchOptionsViewModel::SetText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  Raise("Text");
  Say(QString(), false);
}

QString LaunchOptionsViewModel::Held() const {
  std::lock_guard fields(SettingsStore::FieldsLock());
  return QString::fromStdString(loaded_.Settings.LaunchOptions.value_or(""));
}

// Held options made only of blanks, such as two spaces, count as none, though Held still returns
// them.
bool LaunchOptionsViewModel::HasHeld() const { return !TrimmedOfBlanks(Held()).isEmpty(); }

core::base::Job LaunchOptionsViewModel::SaveAsync() {
  const QString taken = text_;
  const core::launch::LaunchOptions::Result checked = core::launch::LaunchOptions::Split(Utf16(taken));
  // A text that fails the check leaves the settings as they were.
  if (checked.Problem) {
    Say(QString::fromStdString(*checked.Problem), true);
    return core::base::Job::Completed();
  }
  {
    std::lock_guard fields(SettingsStore::FieldsLock());
    loaded_.Settings.LaunchOptions =
        taken.isEmpty() ? std::nullopt : std::optional<std::string>(taken.toStdString());
  }
  // Raised after the lock is released, because a listener that reads Held takes the same lock.
  Raise("Held");
  Raise("HasHeld");

  // The job may finish after the model is deleted: self then reads as null, and save is a copy, so
  // the work doesn't touch the model.
  QPointer<LaunchOptionsViewModel> self(this);
  SaveFunction save = saveFunction_;
  return core::base::UiJob::Start(
      invoker_, "launch options save",
      [self, save, taken]() -> core::base::UiJob::Apply {
        const std::optional<std::string> refusal = save();
        return [self, taken, refusal] {
          // A newer edit cleared the message; this save's outcome no longer describes the box.
          if (!self || self->text_ != taken) return;
          if (refusal) {
            self->Say(QString::fromStdString(*refusal), true);
          } else {
            self->Say(QStringLiteral("Saved."), false);
          }
        };
      },
      [] {});
}

// Both values are set before the first announcement, so a listener never sees a new message with
// the old flag. The same text with another flag still counts as a change.
void LaunchOptionsViewModel::Say(const QString& message, bool problem) {
  if (message == message_ && problem == isProblem_) return;
  message_ = message;
  isProblem_ = problem;
  Raise("Message");
  Raise("IsProblem");
  Raise("HasSavedMessage");
}

void LaunchOptionsViewModel::Raise(const char* name) { PropertyAnnouncer::Announce(*this, name, Changed); }

}  // namespace velkorand::launcher
