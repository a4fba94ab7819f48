#pragma once
// A handler that follows redirects while it says it follows none: the careless transport the
// service clients must catch by the address an answer came from. It sends through a real handler;
// a 3xx answer with a Location is not shown to the caller, whose request goes to that address
// instead (once per redirect, at most `limit` times). Any thread, as the wrapped handler.
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "launcher/core/net/HttpHandler.h"

namespace velkorand::tests {

class RedirectFollowingHandler : public launcher::core::net::IHttpHandler {
 public:
  explicit RedirectFollowingHandler(std::shared_ptr<launcher::core::net::IHttpHandler> inner, int limit = 5)
      : inner_(std::move(inner)), limit_(limit) {}

  launcher::core::net::HttpResult Send(const launcher::core::net::HttpRequest& request,
                                       launcher::core::net::IHttpSink& sink, std::stop_token stop) override {
    launcher::core::net::HttpRequest next = request;
    for (int hop = 0;; ++hop) {
      Buffer buffer;
      launcher::core::net::HttpResult result = inner_->Send(next, buffer, stop);
      const auto location = result.Head.Header("Location");
      const bool redirect = result.HeadArrived && result.Head.Status >= 300 && result.Head.Status <= 399;
      if (!redirect || !location || hop == limit_) {
        if (result.HeadArrived && sink.OnHead(result.Head)) sink.OnData(buffer.body);
        return result;
      }
      next.Url = location->starts_with("/") ? OriginOf(next.Url) + *location : *location;
    }
  }

  bool FollowsRedirects() const override { return false; }

 private:
  // "https://host:port" of an absolute URL.
  static std::string OriginOf(const std::string& url) {
    const std::size_t authority = url.find("://");
    if (authority == std::string::npos) return url;
    return url.substr(0, url.find('/', authority + 3));
  }

  struct Buffer : launcher::core::net::IHttpSink {
    bool OnHead(const launcher::core::net::HttpResponseHead&) override { return true; }
    bool OnData(std::span<const std::uint8_t> bytes) override {
      body.insert(body.end(), bytes.begin(), bytes.end());
      return true;
    }
    std::vector<std::uint8_t> body;
  };

  std::shared_ptr<launcher::core::net::IHttpHandler> inner_;
  int limit_;
};

}  // namespace velkorand::tests
