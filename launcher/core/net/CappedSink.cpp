/*
 * Takes each piece whole or not at all: with cap 10 and 8 bytes held, 2 fit, 3 stop.
 */
#include "launcher/core/net/CappedSink.h"

namespace velkorand::launcher::core::net {

bool CappedSink::OnData(std::span<const std::uint8_t> bytes) {
  if (body_.size() + bytes.size() > cap_) {
    overflowed_ = true;
    return false;
  }
  body_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace velkorand::launcher::core::net
