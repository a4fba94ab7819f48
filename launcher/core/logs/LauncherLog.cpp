#include "launcher/core/logs/LauncherLog.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/core/base/ExceptionType.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/base/IoError.h"
#include "launcher/core/base/RandomHex.h"
#include "launcher/core/base/UniqueFd.h"
#include "launcher/core/files/LauncherPaths.h"
#include "launcher/core/logs/LogRedaction.h"

namespace velkorand::launcher::core::logs {

using files::LauncherPaths;

// launcher.log, open for appending. Others may read, rename and delete it meanwhile (the logs
// page reads it, uninstall deletes it). Every line goes out in one write under the lock, so lines
// of the two writers never mix and a crash loses no line already written.
//
// A line whose write fails part-way (a full disk) must not leave a torn piece for the next line
// to be glued to. The holder of launcher.lock is the file's only writer and cuts the file back
// to where the line began; a launcher without the lock may share the file with the holder, so it
// leaves the piece and begins its next line on a new line.
class LauncherLog::FileWriter {
 public:
  FileWriter(base::UniqueFd fd, bool soleWriter) : fd_(std::move(fd)), soleWriter_(soleWriter) {}

  void Write(std::string_view line) noexcept {
    std::lock_guard lock(mutex_);
    if (!fd_) return;
    try {
      std::string joined;
      if (torn_) {
        joined.reserve(line.size() + 1);
        joined += '\n';
        joined += line;
        line = joined;
      }
      const off_t start = soleWriter_ ? SizeOrNone() : -1;
      const std::size_t written = WriteSome(line);
      if (written == line.size()) {
        torn_ = false;
      } else if (written > 0 && !(start >= 0 && SizeOrNone() == start + static_cast<off_t>(written) &&
                                  ::ftruncate(fd_.Get(), start) == 0)) {
        torn_ = true;
      }
    } catch (...) {
      // Out of memory for the joined line: this line is lost to the file; the console has it.
    }
  }

  void Close() noexcept {
    std::lock_guard lock(mutex_);
    fd_.Reset();
  }

 private:
  // How much of `bytes` reached the file before a write failed; a failure costs this line in the
  // file only, as the console still has it.
  std::size_t WriteSome(std::string_view bytes) noexcept {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd_.Get(), bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    return written;
  }

  off_t SizeOrNone() const noexcept {
    struct stat info {};
    return ::fstat(fd_.Get(), &info) == 0 ? info.st_size : -1;
  }

  std::mutex mutex_;
  base::UniqueFd fd_;
  const bool soleWriter_;
  bool torn_ = false;  // the file ends with a piece of a line
};

namespace {

constexpr std::string_view kAppendedNote =
    "[LAUNCHER] couldn't keep the earlier runs' logs, so this run is appended: ";
constexpr std::string_view kNoFileNote = "[LAUNCHER] no log file: ";
constexpr std::string_view kTaskFault =
    "[LAUNCHER] a background task failed and nobody saw it (not fatal, the launcher carries on): ";

// Threads with an unfinished line that a line writer keeps apart at most.
constexpr std::size_t kMostPendingLines = 256;

const char kSeparator = LauncherPaths::SeparatorOf(LauncherPaths::CurrentOs);

// The log that std::terminate reports to, and who installed it.
struct TerminateHook {
  std::mutex mutex;
  std::weak_ptr<LauncherLog> log;
  const LauncherLog* owner = nullptr;
};

TerminateHook& Hook() {
  static TerminateHook hook;
  return hook;
}

void CreateFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw base::IoError::FromErrno("can't create the folder " + folder, error.value());
}

base::UniqueFd OpenLog(const std::string& path, bool anew, std::string& note) {
  // Close-on-exec: the game and the folder openers must not inherit the log.
  // Non-blocking, so a pipe left in the log's place can't hang the start-up; only a regular file
  // is written to. Not through a link: one planted in the log's place would have every line of
  // this run written into whatever file it names.
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOFOLLOW | (anew ? O_TRUNC : 0);
  base::UniqueFd fd = base::UniqueFd::TryOpen(path, flags, 0666);
  if (!fd && errno == ELOOP) {
    const std::string aside = path + ".link-" + base::RandomHex(4);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
      const int code = errno;
      throw base::IoError::FromErrno(path + " is a link, which the launcher doesn't write through, and can't be moved aside", code);
    }
    note = "[LAUNCHER] " + path + " was a link, which the launcher doesn't write through: moved aside as " + aside +
           ", and a fresh log started";
    fd = base::UniqueFd::TryOpen(path, flags | O_EXCL, 0666);
  }
  if (!fd) {
    const int code = errno;
    throw base::IoError::FromErrno("can't open " + path, code);
  }
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    const int code = errno;
    throw base::IoError::FromErrno("can't look at " + path, code);
  }
  if (!S_ISREG(info.st_mode)) throw base::IoError(path + " is not a regular file", EINVAL);
  ::fcntl(fd.Get(), F_SETFL, O_WRONLY | O_APPEND);
  return fd;
}

// Moves `from` to `to`, replacing it; nothing when there is no such file.
void MoveIfPresent(const std::string& from, const std::string& to) {
  struct stat info {};
  // A link is moved as the link itself, never followed.
  if (::lstat(from.c_str(), &info) != 0) {
    const int code = errno;
    if (code == ENOENT) return;
    throw base::IoError::FromErrno("can't look at " + from, code);
  }
  if (S_ISDIR(info.st_mode)) return;
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int code = errno;
    throw base::IoError::FromErrno("can't move " + from + " to " + to, code);
  }
}

}  // namespace

// ---- LineWriter ----

LauncherLog::LineWriter::LineWriter(std::streambuf* console, std::shared_ptr<FileWriter> file)
    : console_(console), file_(std::move(file)) {}

LauncherLog::LineWriter::~LineWriter() { Dispose(); }

void LauncherLog::LineWriter::Write(std::string_view text) noexcept {
  try {
    std::lock_guard lock(mutex_);
    Collect(text);
  } catch (...) {
  }
}

void LauncherLog::LineWriter::WriteLine(std::string_view text) noexcept {
  try {
    std::lock_guard lock(mutex_);
    Collect(text);
    WriteOut(TakeLine(std::this_thread::get_id()));
  } catch (...) {
  }
}

void LauncherLog::LineWriter::Dispose() noexcept {
  try {
    std::lock_guard lock(mutex_);
    std::vector<Pending> pending = std::move(pending_);
    pending_.clear();
    for (const Pending& line : pending) WriteOut(line.Text);
  } catch (...) {
  }
}

void LauncherLog::LineWriter::Collect(std::string_view text) {
  const std::thread::id self = std::this_thread::get_id();
  while (!text.empty()) {
    const std::size_t stop = text.find_first_of("\r\n");
    const std::string_view piece = text.substr(0, stop);
    if (stop != std::string_view::npos && text[stop] == '\n') {
      std::string line = TakeLine(self);
      line.append(piece);
      WriteOut(line);
    } else if (!piece.empty()) {
      PendingOf(self).append(piece);
    }
    if (stop == std::string_view::npos) return;
    text.remove_prefix(stop + 1);
  }
}

std::string& LauncherLog::LineWriter::PendingOf(std::thread::id thread) {
  for (Pending& line : pending_) {
    if (line.Thread == thread) return line.Text;
  }
  // Threads that ended in mid-line leave their text here; past a bound the oldest goes out as a
  // line of its own, so they can't hold memory without end.
  if (pending_.size() >= kMostPendingLines) {
    const std::string oldest = std::move(pending_.front().Text);
    pending_.erase(pending_.begin());
    WriteOut(oldest);
  }
  return pending_.emplace_back(Pending{thread, {}}).Text;
}

std::string LauncherLog::LineWriter::TakeLine(std::thread::id thread) {
  for (auto line = pending_.begin(); line != pending_.end(); ++line) {
    if (line->Thread == thread) {
      std::string text = std::move(line->Text);
      pending_.erase(line);
      return text;
    }
  }
  return {};
}

void LauncherLog::LineWriter::WriteOut(std::string_view line) {
  std::string out = LogRedaction::Redact(line);
  out += '\n';
  // The file first: a closed terminal or pipe must not cost the line its place in the log.
  if (file_) file_->Write(out);
  if (console_) {
    try {
      console_->sputn(out.data(), static_cast<std::streamsize>(out.size()));
      console_->pubsync();
    } catch (...) {
    }
  }
}

LauncherLog::LineWriter::int_type LauncherLog::LineWriter::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  Write(std::string_view(&c, 1));
  return ch;
}

std::streamsize LauncherLog::LineWriter::xsputn(const char* text, std::streamsize count) {
  // Always "everything written": a short count would set badbit and silence the stream for good.
  if (count > 0) Write(std::string_view(text, static_cast<std::size_t>(count)));
  return count;
}

int LauncherLog::LineWriter::sync() { return 0; }

// ---- LauncherLog ----

LauncherLog::LauncherLog(std::shared_ptr<FileWriter> file, std::streambuf* consoleOut, std::streambuf* consoleError,
                         std::string note)
    : file_(std::move(file)), out_(consoleOut, file_), error_(consoleError, file_), note_(std::move(note)) {}

LauncherLog::~LauncherLog() { Dispose(); }

void LauncherLog::RedactFaultsBeforeStart() { base::SetFallbackRedaction(&LogRedaction::Redact); }

std::shared_ptr<LauncherLog> LauncherLog::Start(const std::string& folder, bool lockHeld, std::streambuf* consoleOut,
                                                std::streambuf* consoleError) {
  // Faults after Dispose reach standard error straight again: redacted too.
  RedactFaultsBeforeStart();
  std::string note;
  std::shared_ptr<FileWriter> file;
  try {
    CreateFolder(folder);
    const std::string path = LauncherPaths::Join(kSeparator, folder, {"launcher.log"});
    bool anew = false;
    // Only the lock holder shifts the files, so two launchers never shift the same ones.
    if (lockHeld) {
      try {
        Rotate(folder, path);
        anew = true;
      } catch (const base::IoError& e) {
        note = std::string(kAppendedNote) + e.what();
      }
    }
    std::string asideNote;
    file = std::make_shared<FileWriter>(OpenLog(path, anew, asideNote), lockHeld);
    if (!asideNote.empty()) note = note.empty() ? asideNote : note + "\n" + asideNote;
  } catch (const base::IoError& e) {
    file.reset();
    note = std::string(kNoFileNote) + e.what();
  }
  return std::shared_ptr<LauncherLog>(new LauncherLog(std::move(file), consoleOut, consoleError, std::move(note)));
}

std::string LauncherLog::RunFileName(int n) { return "launcher." + std::to_string(n) + ".log"; }

void LauncherLog::Rotate(const std::string& folder, const std::string& logPath) {
  const auto run = [&](int n) { return LauncherPaths::Join(kSeparator, folder, {RunFileName(n)}); };
  const std::string oldest = run(5);
  if (::unlink(oldest.c_str()) != 0) {
    const int code = errno;
    if (code != ENOENT) throw base::IoError::FromErrno("can't delete " + oldest, code);
  }
  for (int n = 4; n >= 1; --n) MoveIfPresent(run(n), run(n + 1));
  MoveIfPresent(logPath, run(1));
}

void LauncherLog::Install() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  {
    std::lock_guard lock(mutex_);
    if (installed_ || disposed_) return;
    installed_ = true;
  }
  savedCout_ = std::cout.rdbuf(&out_);
  savedCerr_ = std::cerr.rdbuf(&error_);
  savedClog_ = std::clog.rdbuf(&error_);

  const std::weak_ptr<LauncherLog> weak = weak_from_this();
  base::SetFaultHandler([weak](std::string_view, std::exception_ptr error) {
    if (auto log = weak.lock()) log->TaskFault(error);
  });
  {
    std::lock_guard lock(Hook().mutex);
    Hook().log = weak;
    Hook().owner = this;
  }
  savedTerminate_ = std::set_terminate(&LauncherLog::OnTerminate);

  if (!note_.empty()) error_.WriteLine(note_);
}

void LauncherLog::OnTerminate() {
  std::shared_ptr<LauncherLog> log;
  {
    std::lock_guard lock(Hook().mutex);
    log = Hook().log.lock();
  }
  if (log) {
    if (std::exception_ptr error = std::current_exception()) log->Crash(error, "app domain");
  }
  // No chaining to the runtime's verbose handler: it would print the message to the console
  // again, unredacted.
  std::abort();
}

void LauncherLog::Crash(std::exception_ptr error, std::string_view source) {
  if (!error) return;
  {
    std::lock_guard lock(mutex_);
    if (lastCrash_ == error) return;
    lastCrash_ = error;
  }
  error_.WriteLine("[LAUNCHER] unhandled exception (" + std::string(source) + "): " + FullText(error));
}

void LauncherLog::TaskFault(std::exception_ptr error) { error_.WriteLine(std::string(kTaskFault) + FullText(error)); }

void LauncherLog::Dispose() {
  bool wasInstalled = false;
  {
    std::lock_guard lock(mutex_);
    if (disposed_) return;
    disposed_ = true;
    wasInstalled = installed_;
  }
  if (wasInstalled) {
    if (std::cout.rdbuf() == &out_) std::cout.rdbuf(savedCout_);
    if (std::cerr.rdbuf() == &error_) std::cerr.rdbuf(savedCerr_);
    if (std::clog.rdbuf() == &error_) std::clog.rdbuf(savedClog_);
    base::SetFaultHandler({});
    std::lock_guard lock(Hook().mutex);
    if (Hook().owner == this) {
      Hook().log.reset();
      Hook().owner = nullptr;
      std::set_terminate(savedTerminate_);
    }
  }
  out_.Dispose();
  error_.Dispose();
  if (file_) file_->Close();
}

std::string LauncherLog::FullText(std::exception_ptr error) {
  if (!error) return "no error object";
  std::string text;
  // Causes chain through std::nested_exception; the depth bound guards against a cycle.
  for (int depth = 0; error && depth < 32; ++depth) {
    std::exception_ptr cause;
    std::string line;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      line = base::CurrentExceptionType() + ": " + e.what();
      if (const auto* nested = dynamic_cast<const std::nested_exception*>(&e)) cause = nested->nested_ptr();
    } catch (const std::nested_exception& nested) {
      line = base::CurrentExceptionType();
      cause = nested.nested_ptr();
    } catch (...) {
      line = base::CurrentExceptionType();
    }
    if (depth > 0) text += "\n ---> ";
    text += line;
    error = cause;
  }
  return text;
}

std::function<void(std::string_view)> LauncherLog::StandardOutputSink() {
  return [](std::string_view line) {
    std::string text(line);
    text += '\n';
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  };
}

std::function<void(std::string_view)> LauncherLog::StandardErrorSink() {
  return [](std::string_view line) {
    std::string text(line);
    text += '\n';
    std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
  };
}

}  // namespace velkorand::launcher::core::logs
