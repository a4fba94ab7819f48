#include "launcher/core/base/Faults.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace velkorand::launcher::core::base {
namespace {

std::mutex& HandlerMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const FaultHandler>& Handler() {
  static std::shared_ptr<const FaultHandler> handler;
  return handler;
}

void DefaultReport(std::string_view where, std::exception_ptr error) {
  std::string text = "unknown error";
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  std::fprintf(stderr, "[LAUNCHER] unobserved failure in %.*s: %s\n", static_cast<int>(where.size()),
               where.data(), text.c_str());
}

}  // namespace

void SetFaultHandler(FaultHandler handler) {
  std::lock_guard lock(HandlerMutex());
  Handler() = handler ? std::make_shared<const FaultHandler>(std::move(handler)) : nullptr;
}

void ReportFault(std::string_view where, std::exception_ptr error) noexcept {
  std::shared_ptr<const FaultHandler> handler;
  {
    std::lock_guard lock(HandlerMutex());
    handler = Handler();
  }
  try {
    if (handler) {
      (*handler)(where, error);
    } else {
      DefaultReport(where, error);
    }
  } catch (...) {
  }
}

}  // namespace velkorand::launcher::core::base
