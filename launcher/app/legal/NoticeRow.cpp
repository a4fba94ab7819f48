/*
 * Copies a notice into the strings its row displays, joins its licence texts into one, and makes
 * the command that hands this row to the given callback.
 */
#include "launcher/app/legal/NoticeRow.h"

#include "launcher/core/legal/LicenceNotices.h"

namespace velkorand::launcher {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

NoticeRow::NoticeRow(const core::legal::Notice& notice, std::function<void(NoticeRow*)> open, QObject* parent)
    : QObject(parent),
      title_(Q(notice.Title)),
      version_(Q(notice.Version)),
      licence_(Q(notice.Licence)),
      detail_(Q(notice.Detail)) {
  std::string text;
  for (const std::string& one : notice.Texts) {
    // Comparing addresses finds the first element even when two texts are equal, so "A" and "B"
    // become "A", an empty line, "B".
    if (&one != &notice.Texts.front()) text += "\n\n";
    text += core::legal::LicenceNotices::TrimEnd(one);
  }
  text_ = Q(text);
  open_ = new Command([this, open = std::move(open)] { open(this); }, this);
}

}  // namespace velkorand::launcher
