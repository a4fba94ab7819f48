/*
 * Holds one row's name and refused flag and works the label out from both on each read, so a
 * change of the flag has to announce the label as well.
 */
#include "launcher/app/main/ChannelItem.h"

#include <utility>

#include "launcher/app/PropertyAnnouncer.h"
#include "launcher/core/status/Labels.h"

namespace velkorand::launcher {

ChannelItem::ChannelItem(core::account::Channel channel, std::string text, QObject* parent)
    : QObject(parent), channel_(channel), text_(std::move(text)) {}

std::string ChannelItem::Label() const {
  if (!unavailable_) return text_;
  std::string pattern = core::status::Labels::Text("launcher.channels.unavailable_item");
  const std::size_t slot = pattern.find("{0}");
  // The 3 is the length of "{0}"; a pattern without that slot is returned as it is, without the
  // name.
  if (slot != std::string::npos) pattern.replace(slot, 3, text_);
  return pattern;
}

void ChannelItem::SetUnavailable(bool flag) {
  if (flag == unavailable_) return;
  unavailable_ = flag;
  PropertyAnnouncer::Announce(*this, "Unavailable", PropertyChanged);
  PropertyAnnouncer::Announce(*this, "Label", PropertyChanged);
}

}  // namespace velkorand::launcher
