/*
 * Holds a row's version text and announces only a real change; the text is stored first, so a
 * listener reading the row back gets the new value.
 */
#include "launcher/app/main/ServerItem.h"

#include <utility>

#include "launcher/app/PropertyAnnouncer.h"

namespace velkorand::launcher {

ServerItem::ServerItem(core::account::GrantedServer server, QObject* parent)
    : QObject(parent), server_(std::move(server)) {}

void ServerItem::SetMinVersion(const std::string& text) {
  if (text == minVersion_) return;
  minVersion_ = text;
  PropertyAnnouncer::Announce(*this, "MinVersion", PropertyChanged);
  PropertyAnnouncer::Announce(*this, "HasMinVersion", PropertyChanged);
}

}  // namespace velkorand::launcher
