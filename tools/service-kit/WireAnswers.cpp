/*
 * Builds the services' HTTP answers and puts dates, origins and bearer tokens into the form the
 * services work with. Refusal goes through Message, so both kinds of JSON body come from the same
 * writer, while TokenRefused carries its reason in a header alone.
 */
#include "tools/service-kit/WireAnswers.h"

#include <ctime>

#include <fmt/format.h>

#include "launcher/core/base/Ascii.h"
#include "launcher/core/base/JsonWriter.h"

namespace velkorand::tools {

ServerAnswer WireAnswers::Message(int status, const Json& body) {
  return ServerAnswer::Json(status, launcher::core::base::JsonWriter::Write(body));
}

ServerAnswer WireAnswers::Refusal(int status, std::string_view word, std::string_view detail) {
  Json body = {{"error", word}};
  // Without a detail the key is left out rather than sent empty.
  if (!detail.empty()) body["detail"] = detail;
  return Message(status, body);
}

ServerAnswer WireAnswers::TokenRefused(std::string_view realm) {
  ServerAnswer answer = ServerAnswer::Text(401);
  answer.With("WWW-Authenticate", fmt::format("Bearer realm=\"{}\", error=\"invalid_token\"", realm));
  return answer;
}

std::string WireAnswers::HttpDate(std::chrono::system_clock::time_point moment) {
  // The names are fixed here because HTTP dates are English whatever the locale; both tables start
  // where tm_wday and tm_mon count from 0.
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm utc{};
  // gmtime_r fills the caller's own struct, so threads share no buffer.
  gmtime_r(&seconds, &utc);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", days[utc.tm_wday], utc.tm_mday, months[utc.tm_mon],
                     utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string WireAnswers::OriginKey(std::string_view origin) {
  std::string key = launcher::core::base::Ascii::Lower(origin);
  while (!key.empty() && key.back() == '/') key.pop_back();
  // The launcher writes an origin on https's own port without it.
  constexpr std::string_view defaultPort = ":443";
  if (key.size() > defaultPort.size() &&
      key.compare(key.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0) {
    key.resize(key.size() - defaultPort.size());
  }
  return key;
}

std::string WireAnswers::BearerOf(const ServerRequest& request) {
  const std::string value = request.Header("Authorization").value_or("");
  constexpr std::string_view scheme = "Bearer ";
  // The scheme matches in any case, but a header with nothing after "Bearer " counts as having no
  // token.
  if (value.size() <= scheme.size() ||
      !launcher::core::base::Ascii::EqualsIgnoringCase(std::string_view(value).substr(0, scheme.size()), scheme)) {
    return {};
  }
  return value.substr(scheme.size());
}

}  // namespace velkorand::tools
