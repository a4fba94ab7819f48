/*
 * Reads the game's token request from a frame body and writes one. TryRead settles type and id
 * before it assigns anything to the caller's request.
 */
#include "launcher/core/launch/TokenRequest.h"

#include "launcher/core/launch/PipeJson.h"

namespace velkorand::launcher::core::launch {

bool TokenRequest::TryRead(std::span<const std::uint8_t> body, TokenRequest& request) {
  const std::optional<PipeJson::Object> object = PipeJson::Read(body);
  if (!object || PipeJson::String(*object, "type") != "token") return false;
  const std::optional<std::int64_t> id = PipeJson::Integer(*object, "id");
  if (!id) return false;
  request.Id = *id;
  // A missing "reason" compares unequal and gives false. This and the next line assign
  // unconditionally, so a reused request keeps nothing from an earlier frame.
  request.Refused = PipeJson::String(*object, "reason") == "refused";
  request.RefusedJti = PipeJson::String(*object, "refused_jti");
  return true;
}

std::vector<std::uint8_t> TokenRequest::Body() const {
  PipeJson::Object object = PipeJson::Object::object();
  object["type"] = "token";
  object["id"] = Id;
  if (Refused) object["reason"] = "refused";
  if (RefusedJti) object["refused_jti"] = *RefusedJti;
  return PipeJson::Write(object);
}

}  // namespace velkorand::launcher::core::launch
