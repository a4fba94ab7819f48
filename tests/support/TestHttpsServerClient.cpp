/*
 * Turns a URL into a request with a ten-second timeout, and runs a request through a handler with
 * a CollectingSink, pairing the returned result with the gathered body.
 */
#include "tests/support/TestHttpsServerClient.h"

namespace velkorand::tests {

launcher::core::net::HttpRequest Get(std::string url) {
  launcher::core::net::HttpRequest request;
  request.Url = std::move(url);
  request.Timeout = std::chrono::seconds(10);
  return request;
}

FetchResult Fetch(launcher::core::net::IHttpHandler& handler, const launcher::core::net::HttpRequest& request,
                  std::stop_token stop) {
  CollectingSink sink;
  FetchResult got;
  got.Result = handler.Send(request, sink, stop);
  got.Body = std::move(sink.Body);
  return got;
}

}  // namespace velkorand::tests
