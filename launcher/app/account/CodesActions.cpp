/*
 * Carries out copying, clearing and saving of codes, and turns the outcomes into short notes for
 * the screens. Save() is the long path: the picker's callback writes through the picked file
 * itself or hands a local path to a worker, which posts the outcome back through the invoker. Both
 * ways end in the shared `finish` or `fail` closures, which settle the promise behind the returned
 * job. Those closures hold shared pointers and copies, not the object, so a save can outlast it.
 * The lower-case methods wrap the others for QML and convert the types.
 */
#include "launcher/app/account/CodesActions.h"

#include <QVariantMap>

#include <future>
#include <new>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "launcher/core/account/OwnerOnlyFile.h"
#include "launcher/core/base/ExceptionType.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/base/WorkGroup.h"
#include "launcher/core/base/IoError.h"

namespace velkorand::launcher {
namespace {

using Mode = IClipboard::Mode;

// A save that went wrong in a way the user can act on: the note names the failure's type.
// Anything else is a fault of the launcher and is reported as one.
std::optional<std::string> SaveFailureType(const std::exception_ptr& error) {
  // Rethrowing lets the catch clauses sort the error by type, and makes it the current exception
  // again for the short type name. Out of memory, for one, matches none of the named types and
  // gives no value.
  try {
    std::rethrow_exception(error);
  } catch (const core::base::IoError&) {
    return core::base::CurrentExceptionShortType();
  } catch (const std::system_error&) {  // refused access, file-system and stream failures
    return core::base::CurrentExceptionShortType();
  } catch (const std::logic_error&) {  // an operation the picker or its file doesn't support
    return core::base::CurrentExceptionShortType();
  } catch (...) {
    return std::nullopt;
  }
}

CodesNote SaveFailed(const std::string& type) {
  return {"Couldn't save the file (" + type + "). Copy them instead.", true};
}

CodesNote SavedNote(const std::string& problem, const std::string& name) {
  // Just the presence of a problem counts; its wording isn't shown. The file has been written in
  // both cases, so the second note is a warning, not a failed save.
  if (problem.empty()) return {"Saved as " + name + ".", false};
  return {"Saved, but other users of this computer may be able to read it.", true};
}

}  // namespace

const SaveRequest& CodesActions::RecoveryCodesRequest() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const SaveRequest request{
      "Save your recovery codes", "velkorand-recovery-codes.txt", "txt", {{"Text", {"*.txt"}}}};
  return request;
}

CodesActions::CodesActions(std::shared_ptr<IClipboard> clipboard, std::shared_ptr<ISavePicker> picker,
                           std::shared_ptr<core::base::UiInvoker> invoker, QObject* parent)
    : QObject(parent), clipboard_(std::move(clipboard)), picker_(std::move(picker)), invoker_(std::move(invoker)) {}

// Expires the weak pointer held by saves under way, so their `finish` skips the caller's callback
// but still ends the job.
CodesActions::~CodesActions() { life_.reset(); }

std::optional<CodesNote> CodesActions::Copy(const std::string& text, const std::string& doneText) {
  if (!clipboard_) return std::nullopt;
  try {
    clipboard_->SetSecret(text);
    // The done text comes from the caller, as the same method serves different kinds of secret.
    return CodesNote{doneText, false};
  } catch (const std::bad_alloc&) {
    // Must stand before the catch-all, which would otherwise turn running out of memory into a
    // note.
    throw;
  } catch (...) {
    return CodesNote{"Couldn't copy (" + core::base::CurrentExceptionShortType() + ").", true};
  }
}

core::base::Job CodesActions::ClearIfHoldsAsync(const std::string& text) {
  if (!clipboard_) return core::base::Job::Completed();
  for (const Mode mode : {Mode::Clipboard, Mode::Selection}) {
    try {
      // Something the user copied after the codes is never cleared; what another client owns
      // is such a copy, and asking it for its text could hang on a client that doesn't answer.
      if (clipboard_->Supports(mode) && clipboard_->Owns(mode) && clipboard_->Text(mode) == text) {
        clipboard_->Clear(mode);
      }
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      return core::base::Job::Completed();
    }
  }
  return core::base::Job::Completed();
}

void CodesActions::ClearIfHolds(const std::string& text) { (void)ClearIfHoldsAsync(text); }

core::base::Job CodesActions::Save(const std::string& fileText, Saved saved) {
  // Shared because several closures need the promise and std::function requires copyable captures.
  auto ended = std::make_shared<std::promise<void>>();
  core::base::Job job(ended->get_future().share());
  // Hands the note to the caller once, then ends the job; runs on the UI thread.
  auto finish = std::make_shared<std::function<void(std::optional<CodesNote>)>>(
      [saved = std::move(saved), ended, life = std::weak_ptr<const void>(life_)](std::optional<CodesNote> note) {
        core::base::RunReportingFaults("saving recovery codes", [&] {
          if (saved && !life.expired()) saved(std::move(note));
        });
        // Set after the callback, so whoever waits on the job finds the note already delivered.
        ended->set_value();
      });
  // Sorts a failure: one the user can act on becomes a note and the job ends normally; another is
  // reported and the job carries the exception.
  const auto fail = [finish, ended](std::exception_ptr error) {
    if (const auto type = SaveFailureType(error)) {
      (*finish)(SaveFailed(*type));
      return;
    }
    core::base::ReportFault("saving recovery codes", error);
    ended->set_exception(error);
  };
  if (!picker_) {
    (*finish)(std::nullopt);
    return job;
  }
  try {
    picker_->Pick(RecoveryCodesRequest(), [fileText, finish, fail, invoker = invoker_](std::optional<PickedFile> file) {
      // The user picked nothing, which is no failure: the job ends normally, with no note.
      if (!file) {
        (*finish)(std::nullopt);
        return;
      }
      const std::vector<std::uint8_t> bytes(fileText.begin(), fileText.end());
      // Without a local path the picked file's own Write does the work, here in the picker's
      // callback. Owner-only access can't be set up that way, so the note warns even on success.
      if (!file->LocalPath) {
        try {
          if (!file->Write) throw std::logic_error("the picked file can't be written");
          file->Write(bytes);
          (*finish)(SavedNote("no local path", file->Name));
        } catch (...) {
          fail(std::current_exception());
        }
        return;
      }
      // The write blocks: a worker does it, and the note is made back on the UI thread.
      core::base::WorkGroup::Current().Start("saving recovery codes", [bytes, path = *file->LocalPath,
                                                                       name = file->Name, finish, fail,
                                                                       invoker](const std::stop_token&) {
        // Filled on the worker and run on the UI thread; it carries either the finished note or
        // the caught exception.
        std::function<void()> back;
        try {
          const std::string problem = core::account::OwnerOnlyFile::Write(path, bytes);
          back = [finish, note = SavedNote(problem, name)] { (*finish)(note); };
        } catch (...) {
          // The exception_ptr keeps the error alive across threads, so `fail` can sort it after
          // this handler has ended.
          back = [fail, error = std::current_exception()] { fail(error); };
        }
        core::base::RunReportingFaults("saving recovery codes", [&] { invoker->Post(std::move(back)); });
      });
    });
  } catch (...) {
    // Covers a picker that throws from Pick itself, so the job still ends.
    fail(std::current_exception());
  }
  return job;
}

QVariant CodesActions::ToVariant(const std::optional<CodesNote>& note) {
  if (!note) return {};
  return QVariantMap{{QStringLiteral("Text"), QString::fromStdString(note->Text)},
                     {QStringLiteral("IsProblem"), note->IsProblem}};
}

QVariant CodesActions::copy(const QString& text, const QString& doneText) {
  // Stays empty if the copy throws, so QML then gets the same answer as when there is no
  // clipboard.
  std::optional<CodesNote> note;
  core::base::RunReportingFaults("copying codes", [&] { note = Copy(text.toStdString(), doneText.toStdString()); });
  return ToVariant(note);
}

void CodesActions::clearIfHolds(const QString& text) {
  core::base::RunReportingFaults("clearing the clipboard", [&] { ClearIfHolds(text.toStdString()); });
}

void CodesActions::save(const QString& fileText, const QJSValue& saved) {
  core::base::RunReportingFaults("saving recovery codes", [&] {
    (void)Save(fileText.toStdString(), [saved](std::optional<CodesNote> note) {
      // A script may pass undefined or null when it wants no answer; the save runs all the same.
      if (!saved.isCallable()) return;
      QJSValue call = saved;
      if (note) {
        call.call({QJSValue(QString::fromStdString(note->Text)), QJSValue(note->IsProblem)});
      } else {
        // With no arguments the script's parameters are undefined, which tells "nothing to show"
        // from an empty text.
        call.call({});
      }
    });
  });
}

}  // namespace velkorand::launcher
