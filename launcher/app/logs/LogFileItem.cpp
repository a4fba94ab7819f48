/*
 * Holds one log file's details as display text and tells listeners when its selection flag
 * changes.
 */
#include "launcher/app/logs/LogFileItem.h"

#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "launcher/app/PropertyAnnouncer.h"

namespace velkorand::launcher {

// The detail text reads the member file_, since the parameter has been moved from by then; file_
// must therefore stay declared before detail_.
LogFileItem::LogFileItem(std::string sourceTitle, core::logs::LogFile file, std::function<void(LogFileItem*)> select,
                         QObject* parent)
    : QObject(parent),
      sourceTitle_(std::move(sourceTitle)),
      file_(std::move(file)),
      detail_(LocalMinute(file_.ModifiedUtc) + " \u00b7 " + core::logs::LogFile::SizeText(file_.Size)),
      select_(new Command([this, select = std::move(select)] { select(this); }, this)) {}

std::string LogFileItem::LocalMinute(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return "";
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min);
}

std::string LogFileItem::AutomationName() const { return sourceTitle_ + " log " + file_.Name + ", " + detail_; }

void LogFileItem::SetIsSelected(bool selected) {
  // An unchanged flag returns here, so listeners hear only of real changes.
  if (selected == isSelected_) return;
  isSelected_ = selected;
  PropertyAnnouncer::Announce(*this, "IsSelected", PropertyChanged);
}

}  // namespace velkorand::launcher
