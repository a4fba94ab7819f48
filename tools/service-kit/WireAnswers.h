#pragma once
// The answers the stand-ins give the way real services give them: JSON bodies, refusals with a
// short word and an optional detail, the Date header every answer carries, and the Bearer
// challenge of a refused token. Pure functions, safe from any thread.
#include <chrono>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tools/service-kit/HttpsServer.h"

namespace velkorand::tools {

class WireAnswers {
 public:
  using Json = nlohmann::ordered_json;

  static ServerAnswer Message(int status, const Json& body);
  // {"error": word} with "detail" when there is one.
  static ServerAnswer Refusal(int status, std::string_view word, std::string_view detail = {});
  // 401 without a body and with a Bearer challenge: a client tells a refused token by that.
  static ServerAnswer TokenRefused(std::string_view realm);
  // The IMF-fixdate of RFC 9110, "Sun, 06 Nov 1994 08:49:37 GMT".
  static std::string HttpDate(std::chrono::system_clock::time_point moment);
  // An origin in the form two of them are compared in: ASCII lower case, without a final "/" or
  // the default port 443.
  static std::string OriginKey(std::string_view origin);
  // The access or download token of an "Authorization: Bearer <token>" header; empty when none.
  static std::string BearerOf(const ServerRequest& request);
};

}  // namespace velkorand::tools
