/*
 * Converts a token source's result into the JSON body for the game pipe and reads such a body
 * back. AnswerFor fills either the token side or the error side, with ErrorOf choosing the word.
 * Whether Token is set then decides which kind Body writes, and TryRead sets it only for a
 * complete token answer.
 */
#include "launcher/core/launch/TokenAnswer.h"

#include "launcher/core/launch/PipeJson.h"

namespace velkorand::launcher::core::launch {

TokenAnswer TokenAnswer::AnswerFor(std::int64_t id, const account::GameToken& token) {
  TokenAnswer answer;
  answer.Id = id;
  if (token.Token) {
    answer.Token = token.Token;
    answer.PlayerId = token.PlayerId;
    answer.ExpiresAt = token.ExpiresAt;
  } else {
    answer.Error = ErrorOf(token);
  }
  return answer;
}

std::string TokenAnswer::ErrorOf(const account::GameToken& token) {
  // The order matters: a word the token carries wins even when the session has ended as well.
  if (token.Error) return *token.Error;
  if (token.Outcome.State == account::KeeperState::SignedOut) {
    return token.Outcome.Reason == "account_disabled" ? "disabled" : "signed_out";
  }
  return "unreachable";
}

std::vector<std::uint8_t> TokenAnswer::Body() const {
  PipeJson::Object object = PipeJson::Object::object();
  if (Token) {
    object["type"] = "token";
    object["id"] = Id;
    object["player_id"] = PlayerId;
    object["token"] = *Token;
    object["expires_at"] = ExpiresAt;
  } else {
    object["type"] = "token_error";
    object["id"] = Id;
    object["error"] = Error;
  }
  return PipeJson::Write(object);
}

std::optional<TokenAnswer> TokenAnswer::TryRead(std::span<const std::uint8_t> body) {
  const std::optional<PipeJson::Object> object = PipeJson::Read(body);
  if (!object) return std::nullopt;
  const std::optional<std::string> type = PipeJson::String(*object, "type");
  const std::optional<std::int64_t> id = PipeJson::Integer(*object, "id");
  // Checked before the kinds are told apart, because both need an id to match the answer to its
  // request.
  if (!type || !id) return std::nullopt;
  TokenAnswer answer;
  answer.Id = *id;
  if (*type == "token") {
    const std::optional<std::string> player = PipeJson::String(*object, "player_id");
    const std::optional<std::int64_t> expires = PipeJson::Integer(*object, "expires_at");
    answer.Token = PipeJson::String(*object, "token");
    // The three members stand or fall together, so a token without its player or expiry is never
    // handed on.
    if (!player || !expires || !answer.Token) return std::nullopt;
    answer.PlayerId = *player;
    answer.ExpiresAt = *expires;
    return answer;
  }
  if (*type == "token_error") {
    const std::optional<std::string> error = PipeJson::String(*object, "error");
    if (!error) return std::nullopt;
    answer.Error = *error;
    return answer;
  }
  return std::nullopt;
}

}  // namespace velkorand::launcher::core::launch
