/*
 * Keeps a list of armed answers and applies them to requests. Take picks the first match and hands
 * out a copy; Deliver then sends the normal answer, a replacement or a cut one according to that
 * copy. HandleControl lets a client with the control key change the same list through Arm and
 * Clear. One mutex guards the list and the key, and it is not held while an answer is written.
 */
#include "tools/service-kit/AnswerSwitch.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "launcher/core/base/Hex.h"
#include "launcher/core/base/StrictJson.h"
#include "tools/service-kit/WireAnswers.h"

namespace velkorand::tools {
namespace {

bool Matches(const ArmedAnswer& armed, const ServerRequest& request) {
  if (armed.Method != "*" && armed.Method != request.Method) return false;
  if (!armed.Path.empty() && armed.Path.back() == '*') {
    return request.Path.compare(0, armed.Path.size() - 1, armed.Path, 0, armed.Path.size() - 1) == 0;
  }
  return armed.Path == request.Path;
}

// Only "path" is required: at() throws when it is missing, and a value of an unusable type throws
// as well, both ending as none. Headers can't be set this way, only in-process.
std::optional<ArmedAnswer> ArmedFrom(const std::string& body) {
  const auto reading = launcher::core::base::StrictJson::Parse(body);
  if (!reading.Ok() || !reading.Value.is_object()) return std::nullopt;
  const auto& json = reading.Value;
  ArmedAnswer armed;
  try {
    armed.Method = json.value("method", std::string("*"));
    armed.Path = json.at("path").get<std::string>();
    armed.Status = json.value("status", 0);
    armed.Error = json.value("error", std::string());
    armed.Detail = json.value("detail", std::string());
    if (json.contains("cut_after")) armed.CutAfter = json["cut_after"].get<std::size_t>();
    armed.Times = json.value("times", 1);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  // Status 0 is let through because it means the normal answer. Times below 1 is refused, since
  // Take would still hand such an answer out once.
  if (armed.Path.empty() || armed.Times < 1 || armed.Status < 0 || armed.Status > 599) return std::nullopt;
  return armed;
}

}  // namespace

ArmedAnswer ArmedAnswer::Refusal(std::string method, std::string path, int status, std::string error,
                                 std::string detail, int times) {
  ArmedAnswer armed;
  armed.Method = std::move(method);
  armed.Path = std::move(path);
  armed.Status = status;
  armed.Error = std::move(error);
  armed.Detail = std::move(detail);
  armed.Times = times;
  return armed;
}

ArmedAnswer ArmedAnswer::Cut(std::string method, std::string path, std::size_t bytes) {
  ArmedAnswer armed;
  armed.Method = std::move(method);
  armed.Path = std::move(path);
  armed.CutAfter = bytes;
  return armed;
}

void AnswerSwitch::Arm(ArmedAnswer answer) {
  std::lock_guard lock(mutex_);
  armed_.push_back(std::move(answer));
}

void AnswerSwitch::Clear() {
  std::lock_guard lock(mutex_);
  armed_.clear();
}

std::optional<ArmedAnswer> AnswerSwitch::Take(const ServerRequest& request) {
  std::lock_guard lock(mutex_);
  const auto found =
      std::find_if(armed_.begin(), armed_.end(), [&](const ArmedAnswer& armed) { return Matches(armed, request); });
  if (found == armed_.end()) return std::nullopt;
  // Copied first because erase destroys the entry. With Times 2, the first call leaves 1 and the
  // second removes the entry; later matches then reach the next armed answer in order of arming.
  ArmedAnswer taken = *found;
  if (--found->Times <= 0) armed_.erase(found);
  return taken;
}

void AnswerSwitch::AllowControl(std::vector<std::uint8_t> key) {
  std::lock_guard lock(mutex_);
  controlKey_ = std::move(key);
}

bool AnswerSwitch::HandleControl(const ServerRequest& request, HttpExchange& exchange) {
  if (request.Path != ControlPath) return false;
  std::string expected;
  {
    // The lock ends with this block, as Arm and Clear below take the same non-recursive mutex and
    // would otherwise deadlock.
    std::lock_guard lock(mutex_);
    expected = launcher::core::base::Hex::Lower(controlKey_);
  }
  // The token is compared with the Hex::Lower text of the key, not its raw bytes. Sizes are
  // checked first because CRYPTO_memcmp reads the same length from both sides; its time does not
  // depend on where they differ.
  const std::string given = WireAnswers::BearerOf(request);
  // Without a control key nobody may change the answers; with one, only its holder.
  if (expected.empty() || given.size() != expected.size() ||
      CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0) {
    exchange.Answer(WireAnswers::Refusal(403, "control_refused"));
    return true;
  }
  if (request.Method == "DELETE") {
    Clear();
    exchange.Answer(ServerAnswer::Text(204));
  } else if (request.Method != "POST") {
    exchange.Answer(WireAnswers::Refusal(405, "method_not_allowed"));
  } else if (auto armed = ArmedFrom(request.Body)) {
    Arm(std::move(*armed));
    exchange.Answer(ServerAnswer::Text(204));
  } else {
    exchange.Answer(WireAnswers::Refusal(400, "bad_answer"));
  }
  return true;
}

void AnswerSwitch::Deliver(HttpExchange& exchange, ServerAnswer answer, const std::optional<ArmedAnswer>& armed) {
  if (armed && armed->Status != 0) {
    std::vector<std::pair<std::string, std::string>> kept;
    // A replacement drops the normal answer's headers except this one, matched by its exact
    // spelling.
    for (const auto& header : answer.Headers) {
      if (header.first == "Date") kept.push_back(header);
    }
    answer = armed->Error.empty() ? ServerAnswer::Text(armed->Status)
                                  : WireAnswers::Refusal(armed->Status, armed->Error, armed->Detail);
    for (auto& header : kept) answer.Headers.push_back(std::move(header));
  }
  if (armed) {
    // Added after any replacement, so they reach normal and refused answers alike. They are
    // appended and do not replace a header of the same name.
    for (const auto& header : armed->Headers) answer.Headers.push_back(header);
  }
  if (!armed || !armed->CutAfter || !exchange.HasBody(answer.Status)) {
    exchange.Answer(answer);
    return;
  }
  // The head is built from the whole answer while the body is cut: with CutAfter 10 and a 50-byte
  // body, 10 bytes follow. The min keeps a CutAfter beyond the body at its full size.
  if (exchange.Write(exchange.Head(answer))) {
    exchange.Write(std::string_view(answer.Body).substr(0, std::min(*armed->CutAfter, answer.Body.size())));
  }
  exchange.Close(false);
}

}  // namespace velkorand::tools
