#pragma once
// A response sink that keeps the body up to a fixed number of bytes. A body that would pass the
// cap stops the transfer at once, so a wrong or hostile server cannot make the launcher hold more;
// the result then says StoppedBySink and Overflowed() is true. Used by one transfer, on the
// sending thread.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "launcher/core/net/HttpHandler.h"

namespace velkorand::launcher::core::net {

class CappedSink : public IHttpSink {
 public:
  explicit CappedSink(std::size_t cap) : cap_(cap) {}

  bool OnHead(const HttpResponseHead&) override { return true; }
  bool OnData(std::span<const std::uint8_t> bytes) override;

  bool Overflowed() const noexcept { return overflowed_; }
  std::string Take() { return std::move(body_); }

 private:
  std::size_t cap_;
  bool overflowed_ = false;
  std::string body_;
};

}  // namespace velkorand::launcher::core::net
