#pragma once
// The launcher's log: launcher.log in the logs folder plus the logs of the five earlier runs, fed
// by two line writers that stand in for standard output and standard error. Every line passes
// LogRedaction and goes first to the file, then to the console stream it replaces.
//
// Start-up (the composition code) does, first of all:
//   LauncherLog::RedactFaultsBeforeStart();  // faults reported before the log exists are redacted
// and right after the single-instance claim:
//   auto log = LauncherLog::Start(paths.Logs, holdsLock, std::cout.rdbuf(), std::cerr.rdbuf());
//   log->Install();   // std::cout/std::clog/std::cerr -> Out/Error, faults and std::terminate -> the log
//   ...               // everyone logs one whole line per call: std::cout << "[TAG] text\n";
//   log->Dispose();   // at exit: puts the console streams back, writes out pending text, closes the file
//
// Out(), Error(), Crash and TaskFault may be used from any thread at once: each line writer lets
// one write in at a time and the file has a lock of its own, so lines of the two writers never
// interleave inside the file. Install and Dispose belong to start-up and exit, on the main thread.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velkorand::launcher::core::logs {

class LauncherLog : public std::enable_shared_from_this<LauncherLog> {
 public:
  class FileWriter;

  // Collects text into lines ("\n" ends one, "\r" is dropped), redacts each whole line and writes
  // it to the log file, then to the console stream, flushing both. A failure of either is ignored
  // for that line: logging never fails its caller. Usable as a stream buffer (std::cout.rdbuf).
  // Each thread's pieces are collected apart until its own "\n": `std::cout << "password=" << pw`
  // from two threads at once must never put a secret on a line of its own, out of redaction's
  // reach.
  class LineWriter final : public std::streambuf {
   public:
    LineWriter(std::streambuf* console, std::shared_ptr<FileWriter> file);
    ~LineWriter() override;
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    void Write(std::string_view text) noexcept;
    // The text, then the end of the line (also when the text is empty).
    void WriteLine(std::string_view text) noexcept;
    // Ends a line that is still being collected, if it holds any character.
    void Dispose() noexcept;

   protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

   private:
    // The unfinished line of one thread.
    struct Pending {
      std::thread::id Thread;
      std::string Text;
    };

    void Collect(std::string_view text);
    std::string& PendingOf(std::thread::id thread);
    // Takes the thread's unfinished line out; empty when it has none.
    std::string TakeLine(std::thread::id thread);
    void WriteOut(std::string_view line);

    std::mutex mutex_;
    std::streambuf* console_;
    std::shared_ptr<FileWriter> file_;
    std::vector<Pending> pending_;  // oldest first
  };

  // Opens the log in `folder`: the lock holder first shifts the earlier runs' logs and starts
  // launcher.log anew; without the lock (or when the shift fails) this run is appended. Never
  // fails for a file problem: it answers a log without a file, with a Note saying why.
  // `consoleOut`/`consoleError` are the streams as they were before (null: no console).
  static std::shared_ptr<LauncherLog> Start(const std::string& folder, bool lockHeld, std::streambuf* consoleOut,
                                            std::streambuf* consoleError);

  ~LauncherLog();
  LauncherLog(const LauncherLog&) = delete;
  LauncherLog& operator=(const LauncherLog&) = delete;

  LineWriter& Out() noexcept { return out_; }
  LineWriter& Error() noexcept { return error_; }
  // For the user, written to standard error once the writers are installed; empty when all is well.
  const std::string& Note() const noexcept { return note_; }
  bool HasFile() const noexcept { return file_ != nullptr; }

  // Makes this log the process's: std::cout runs through Out, std::cerr and std::clog through
  // Error; failures nobody waits for (base::ReportFault) become TaskFault lines; an exception
  // that ends the process (std::terminate) becomes a Crash line of "app domain"; SIGPIPE is
  // ignored so that a closed terminal or pipe never kills the launcher; then the Note is written.
  void Install();

  // "[LAUNCHER] unhandled exception (<source>): " + the error's full text; each error once, also
  // when two handlers report it.
  void Crash(std::exception_ptr error, std::string_view source);
  // The line for a background failure that nobody awaited.
  void TaskFault(std::exception_ptr error);

  // Undoes Install, writes out text still being collected and closes the file. Later writes
  // reach the console only. Idempotent.
  void Dispose();

  // Makes the fault sink's fallback, which writes straight to standard error while no log is
  // installed, pass every line through LogRedaction. Start does it too, for faults after Dispose.
  static void RedactFaultsBeforeStart();

  // "launcher." + n + ".log": the log of the n-th earlier run, 1 the most recent.
  static std::string RunFileName(int n);
  // Shifts the earlier runs' logs up by one (run 5 is deleted) and makes launcher.log run 1.
  // Throws base::IoError.
  static void Rotate(const std::string& folder, const std::string& logPath);
  // The error's demangled type and message, then each nested cause on a line of its own.
  static std::string FullText(std::exception_ptr error);

  // Log functions for components that take one: each writes the line and its end in one call.
  static std::function<void(std::string_view)> StandardOutputSink();
  static std::function<void(std::string_view)> StandardErrorSink();

 private:
  LauncherLog(std::shared_ptr<FileWriter> file, std::streambuf* consoleOut, std::streambuf* consoleError,
              std::string note);
  static void OnTerminate();

  std::shared_ptr<FileWriter> file_;
  std::mutex mutex_;
  std::exception_ptr lastCrash_;
  LineWriter out_;
  LineWriter error_;
  std::string note_;

  bool installed_ = false;
  bool disposed_ = false;
  std::streambuf* savedCout_ = nullptr;
  std::streambuf* savedCerr_ = nullptr;
  std::streambuf* savedClog_ = nullptr;
  std::terminate_handler savedTerminate_ = nullptr;
};

}  // namespace velkorand::launcher::core::logs
