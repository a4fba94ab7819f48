#pragma once
// Answers armed for the next requests to a route, so that a test (or a person trying the demo)
// can make a stand-in refuse, rate-limit or cut off exactly one request as a real service would,
// then carry on normally. Armed in-process by the tests, or over HTTPS through the control route
// when the service was started with a control key, which that route's requests must carry as
// their bearer token. Safe from any thread.
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tools/service-kit/HttpsServer.h"

namespace velkorand::tools {

struct ArmedAnswer {
  std::string Method = "*";  // "*": any method
  std::string Path;          // exact, or a prefix when it ends in "*"
  int Status = 0;            // 0: answer normally (with CutAfter, cut the normal answer short)
  std::string Error;         // the refusal word; none sends an empty body
  std::string Detail;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::optional<std::size_t> CutAfter;  // send only this many body bytes, then drop the connection
  int Times = 1;                        // requests it answers before it is spent

  // The next `times` requests to the route are refused with the status and word.
  static ArmedAnswer Refusal(std::string method, std::string path, int status, std::string error,
                             std::string detail = {}, int times = 1);
  // The next request to the route is answered normally but only `bytes` of its body are sent.
  static ArmedAnswer Cut(std::string method, std::string path, std::size_t bytes);
};

class AnswerSwitch {
 public:
  static constexpr const char* ControlPath = "/stand-in/v1/answers";

  void Arm(ArmedAnswer answer);
  void Clear();
  // The first armed answer for this request, spending one of its times.
  std::optional<ArmedAnswer> Take(const ServerRequest& request);

  // Enables the control route: POST arms one answer (a JSON object with "method", "path",
  // "status", "error", "detail", "cut_after", "times"), DELETE clears them all.
  void AllowControl(std::vector<std::uint8_t> key);
  // Answers a request to the control route and says true; false for every other request.
  bool HandleControl(const ServerRequest& request, HttpExchange& exchange);

  // Delivers `answer` as armed: a refusal in its place, or cut short after CutAfter bytes.
  static void Deliver(HttpExchange& exchange, ServerAnswer answer, const std::optional<ArmedAnswer>& armed);

 private:
  std::mutex mutex_;
  std::vector<ArmedAnswer> armed_;
  std::vector<std::uint8_t> controlKey_;
};

}  // namespace velkorand::tools
