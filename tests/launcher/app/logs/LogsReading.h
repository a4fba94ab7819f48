#pragma once
// Waits, turning the UI thread's event loop, until the logs page's readings have been applied.
#include <QCoreApplication>

#include <chrono>
#include <thread>

#include "launcher/app/logs/LogsViewModel.h"

namespace velkorand::tests {

// False when the readings are still outstanding after a generous bound.
inline bool SettleLogs(const launcher::LogsViewModel& model, std::chrono::seconds bound = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (model.Reading()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace velkorand::tests
