/*
 * Takes failures to the installed handler, or to standard error when there is none. Both setters
 * replace a pointer in one mutex-guarded sink, and ReportFault copies those pointers before it
 * calls anything. What a handler or redaction throws is swallowed there.
 */
#include "launcher/core/base/Faults.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "launcher/core/base/ExceptionType.h"

namespace velkorand::launcher::core::base {
namespace {

using Redaction = std::function<std::string(std::string_view)>;

struct Sink {
  std::mutex mutex;
  std::shared_ptr<const FaultHandler> handler;
  std::shared_ptr<const Redaction> redaction;
};

Sink& TheSink() {
  static Sink sink;
  return sink;
}

void DefaultReport(std::string_view where, std::exception_ptr error, const Redaction* redact) {
  std::string message = "unknown error";
  std::string type = "unknown exception";
  try {
    // Rethrowing is how the type and message are reached; a null pointer skips it and keeps both
    // default texts.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    message = e.what();
    type = CurrentExceptionType();
  } catch (...) {
    type = CurrentExceptionType();
  }
  const std::string head = "[LAUNCHER] unobserved failure in " + std::string(where) + ": ";
  std::string out;
  if (redact == nullptr) {
    out = head + type + " (its message is held back: secrets in it could not be redacted yet)\n";
  } else {
    // Line by line, as the log redacts.
    const std::string text = head + message;
    // The head is redacted along with the first line of the message. A message ending in a newline
    // adds no empty line.
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      out += (*redact)(std::string_view(text).substr(at, end - at));
      out += '\n';
      at = end + 1;
    }
  }
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void SetFaultHandler(FaultHandler handler) {
  std::lock_guard lock(TheSink().mutex);
  // An empty function is stored as null, which is what ReportFault tests to choose the fallback.
  TheSink().handler = handler ? std::make_shared<const FaultHandler>(std::move(handler)) : nullptr;
}

void SetFallbackRedaction(std::function<std::string(std::string_view line)> redact) {
  std::lock_guard lock(TheSink().mutex);
  TheSink().redaction = redact ? std::make_shared<const Redaction>(std::move(redact)) : nullptr;
}

void ReportFault(std::string_view where, std::exception_ptr error) noexcept {
  std::shared_ptr<const FaultHandler> handler;
  std::shared_ptr<const Redaction> redaction;
  {
    // The lock covers only the copying. A handler may thus report a fault or replace itself
    // without deadlock, and the copy keeps it alive until its call returns.
    std::lock_guard lock(TheSink().mutex);
    handler = TheSink().handler;
    redaction = TheSink().redaction;
  }
  try {
    if (handler) {
      (*handler)(where, error);
    } else {
      DefaultReport(where, error, redaction.get());
    }
  } catch (...) {
  }
}

}  // namespace velkorand::launcher::core::base
