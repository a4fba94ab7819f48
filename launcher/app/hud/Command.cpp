/*
 * Runs a view model's action, either directly with exceptions passing through or, from QML, inside
 * RunReportingFaults.
 */
#include "launcher/app/hud/Command.h"

#include <utility>

#include "launcher/core/base/Faults.h"

namespace velkorand::launcher {

Command::Command(std::function<void()> action, QObject* parent) : QObject(parent), action_(std::move(action)) {}

// The action must not be empty: calling an empty std::function throws std::bad_function_call.
void Command::Execute(const QVariant&) { action_(); }

bool Command::CanExecute(const QVariant&) const { return true; }

void Command::execute(const QVariant& parameter) {
  core::base::RunReportingFaults("button command", [&] { Execute(parameter); });
}

bool Command::canExecute(const QVariant& parameter) const { return CanExecute(parameter); }

}  // namespace velkorand::launcher
