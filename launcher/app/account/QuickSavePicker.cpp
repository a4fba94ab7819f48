/*
 * Bridges a callback interface to a signal and two invokable answers: each pick parks its callback
 * in waiting_ under a fresh ticket, and the answer with that ticket takes it out and runs it.
 */
#include "launcher/app/account/QuickSavePicker.h"


#include <optional>
#include <utility>

#include "launcher/core/base/Faults.h"

namespace velkorand::launcher {

void QuickSavePicker::Pick(const SaveRequest& request, Chosen chosen) {
  const int ticket = ++next_;
  // Stored before the signal goes out, since a directly connected view may answer while it is
  // still being emitted.
  waiting_.emplace(ticket, std::move(chosen));
  QStringList filters;
  for (const auto& type : request.FileTypes) {
    QStringList patterns;
    for (const auto& pattern : type.Patterns) patterns << QString::fromStdString(pattern);
    // Patterns "*.txt" and "*.md" under the name "Text" become "Text (*.txt *.md)".
    filters << QString::fromStdString(type.Name) + QStringLiteral(" (") + patterns.join(' ') + QStringLiteral(")");
  }
  emit PickWanted(ticket, QString::fromStdString(request.Title), QString::fromStdString(request.SuggestedName),
                  QString::fromStdString(request.DefaultExtension), filters);
}

void QuickSavePicker::Choose(int ticket, const QUrl& file) {
  const auto found = waiting_.find(ticket);
  if (found == waiting_.end()) return;
  // Taken out of the map before it runs, so a second answer finds nothing and the callback may
  // start another pick.
  Chosen chosen = std::move(found->second);
  waiting_.erase(found);
  PickedFile picked;
  picked.Name = file.fileName().toStdString();
  if (file.isLocalFile()) picked.LocalPath = file.toLocalFile().toStdString();
  core::base::RunReportingFaults("saving recovery codes", [&] { chosen(std::move(picked)); });
}

void QuickSavePicker::Cancel(int ticket) {
  const auto found = waiting_.find(ticket);
  if (found == waiting_.end()) return;
  Chosen chosen = std::move(found->second);
  waiting_.erase(found);
  core::base::RunReportingFaults("saving recovery codes", [&] { chosen(std::nullopt); });
}

}  // namespace velkorand::launcher
