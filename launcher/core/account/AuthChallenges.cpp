#include "launcher/core/account/AuthChallenges.h"

namespace velkorand::launcher::core::account {
namespace {

bool IsTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~': return true;
    default: return false;
  }
}

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void Skip() { ++pos_; }
  void SkipSpaces() {
    while (!AtEnd() && IsSpace(Peek())) ++pos_;
  }
  std::string_view Token() {
    const std::size_t start = pos_;
    while (!AtEnd() && IsTokenChar(Peek())) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // Skips to the next comma outside a quoted string (or the end), leaving the comma unread.
  void SkipItem() {
    while (!AtEnd() && Peek() != ',') {
      if (Peek() == '"') {
        SkipQuoted();
      } else {
        ++pos_;
      }
    }
  }

 private:
  void SkipQuoted() {
    ++pos_;  // opening quote
    while (!AtEnd()) {
      const char c = text_[pos_++];
      if (c == '\\') {
        if (!AtEnd()) ++pos_;
      } else if (c == '"') {
        return;
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::string> AuthChallenges::Schemes(std::string_view header) {
  // The value is a comma list of items. An item that starts with "name =" is a parameter of the
  // challenge before it; any other item starts a new challenge with its first token as scheme
  // (followed by a token68 or by its first parameter).
  std::vector<std::string> schemes;
  Reader reader(header);
  while (!reader.AtEnd()) {
    reader.SkipSpaces();
    if (reader.Peek() == ',') {
      reader.Skip();
      continue;
    }
    const std::string_view token = reader.Token();
    reader.SkipSpaces();
    const bool isParameter = reader.Peek() == '=';
    if (!token.empty() && !isParameter) schemes.emplace_back(token);
    reader.SkipItem();
  }
  return schemes;
}

}  // namespace velkorand::launcher::core::account
