#pragma once
// A small client side for tests that talk to TestHttpsServer through an IHttpHandler: it
// collects the head and the whole body of one response. Use it on the test's thread.
//
//   auto handler = AccountHttp::Handler(log, "ACCOUNT", {.Root = ...});
//   FetchResult got = Fetch(*handler, Get(server.Url("/ping")));
//   EXPECT_EQ(got.Result.Head.Status, 200);
//   EXPECT_EQ(got.Body, "pong");
#include <functional>
#include <stop_token>
#include <string>

#include "launcher/core/net/HttpHandler.h"

namespace velkorand::tests {

struct FetchResult {
  launcher::core::net::HttpResult Result;
  std::string Body;
};

// A sink that keeps everything; the optional hooks may stop the transfer by answering false.
class CollectingSink : public launcher::core::net::IHttpSink {
 public:
  std::function<bool(const launcher::core::net::HttpResponseHead&)> OnHeadHook;
  std::function<bool(std::size_t bodySoFar)> OnDataHook;
  std::string Body;

  bool OnHead(const launcher::core::net::HttpResponseHead& head) override {
    return OnHeadHook ? OnHeadHook(head) : true;
  }
  bool OnData(std::span<const std::uint8_t> bytes) override {
    Body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return OnDataHook ? OnDataHook(Body.size()) : true;
  }
};

launcher::core::net::HttpRequest Get(std::string url);
FetchResult Fetch(launcher::core::net::IHttpHandler& handler, const launcher::core::net::HttpRequest& request,
                  std::stop_token stop = {});

}  // namespace velkorand::tests
