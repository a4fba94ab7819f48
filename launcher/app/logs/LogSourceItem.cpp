/*
 * Groups one folder's log files with the folder's state and a command that passes the folder path
 * to the given callback.
 */
#include "launcher/app/logs/LogSourceItem.h"

#include <utility>

namespace velkorand::launcher {

LogSourceItem::LogSourceItem(std::string title, std::string folder, std::vector<LogFileItem*> files,
                             core::files::FolderState state, std::function<void(const std::string&)> open,
                             QObject* parent)
    : QObject(parent),
      title_(std::move(title)),
      folder_(std::move(folder)),
      files_(std::move(files)),
      shownFiles_(files_.begin(), files_.end()),
      state_(std::move(state)),
      open_(new Command([this, open = std::move(open)] { open(folder_); }, this)) {
  // Taking over the files as children means that deleting this source in a reload deletes its
  // files too.
  for (LogFileItem* file : files_) file->setParent(this);
}

std::string LogSourceItem::OpenName() const {
  return "Open the " + QString::fromStdString(title_).toLower().toStdString() + " log folder";
}

}  // namespace velkorand::launcher
