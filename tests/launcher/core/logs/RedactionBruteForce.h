#pragma once
// A deliberately naive backtracking matcher, written straight from the definitions of the six
// redaction expressions (look-behinds tried at every earlier position, every repetition count
// tried from the longest down). It is quadratic and slow, and exists only so that the fast
// redaction can be compared with it on random text.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkorand::launcher::core::logs::bruteforce {

std::u32string Decode(std::string_view utf8);
std::string Encode(const std::u32string& text);

bool TokenLike(const std::u32string& text);

// Each answers the text with every match of its expression replaced, as the definitions say.
std::string Otpauth(std::string_view text);
std::string Jwt(std::string_view text);
std::string AuthorizationHeader(std::string_view text);
std::string SchemeValue(std::string_view text);
std::string SecretField(std::string_view text);
std::string Key43(std::string_view text);
// The six in order; `text` must be valid UTF-8.
std::string Redact(std::string_view text);

}  // namespace velkorand::launcher::core::logs::bruteforce
