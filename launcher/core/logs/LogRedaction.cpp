#include "launcher/core/logs/LogRedaction.h"

#include <cstddef>

#include <re2/re2.h>

#include "launcher/core/logs/LogText.h"

namespace velkorand::launcher::core::logs {
namespace {

constexpr std::string_view kRedacted = "[redacted]";

// RE2's own \s and \S are ASCII only; a no-break space in "Bearer\u00A0<token>" must still count.
#define VK_WHITE_SPACE \
  "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"

RE2::Options Options(bool caseSensitive) {
  RE2::Options options;
  options.set_case_sensitive(caseSensitive);
  options.set_log_errors(false);
  return options;
}

// The patterns are leaked on purpose: redaction runs on workers (the logs page's reads), and one
// still running while the process exits must not find a pattern destroyed under it.
const RE2& OtpauthPattern() {
  static const RE2* const re = new RE2("otpauth://[^" VK_WHITE_SPACE "]+", Options(false));
  return *re;
}

const RE2& JwtPattern() {
  static const RE2* const re = new RE2("eyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+", Options(true));
  return *re;
}

const RE2& AuthorizationPattern() {
  static const RE2* const re = new RE2("(authorization\"?[" VK_WHITE_SPACE "]*[:=][" VK_WHITE_SPACE "]*\"?[" VK_WHITE_SPACE
                      "]*[A-Za-z]+[" VK_WHITE_SPACE "]+)[^" VK_WHITE_SPACE "\"',;]+",
                      Options(false));
  return *re;
}

// Only the scheme word and its blanks: the word boundary before it and the value after it are
// scanned by hand, so that a rejected candidate never costs a second pass over a long value.
const RE2& SchemePrefixPattern() {
  static const RE2* const re = new RE2("(?:bearer|basic|service)[" VK_WHITE_SPACE "]+", Options(false));
  return *re;
}

// The field name up to the value: the look-behinds before it and the value after it are scanned
// by hand, for the same reason.
const RE2& SecretPrefixPattern() {
  static const RE2* const re = new RE2("\"?(?:password|secret|token|access_token|refresh_token)\"?[" VK_WHITE_SPACE "]*[:=][" VK_WHITE_SPACE
                      "]*\"?",
                      Options(false));
  return *re;
}

#undef VK_WHITE_SPACE

// In case-insensitive expressions the ASCII letter classes also take the two non-ASCII letters
// whose case folds onto one of them: the Kelvin sign (k) and the long s (s).
bool IsFoldedAsciiLetter(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0x212A || c == 0x017F;
}

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

bool IsFoldedAlnum(char32_t c) { return IsFoldedAsciiLetter(c) || IsDigit(c); }

std::size_t LengthAt(std::string_view text, std::size_t pos) {
  std::size_t length = 1;
  LogText::At(text, pos, &length);
  return length;
}

re2::StringPiece Piece(std::string_view text) { return re2::StringPiece(text.data(), text.size()); }

// Replaces every match of `re`; `replace` appends the replacement of one match to `out`.
template <typename Replace>
std::string ReplaceAll(const RE2& re, std::string_view text, int groups, Replace replace) {
  re2::StringPiece match[2];
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size() && re.Match(Piece(text), pos, text.size(), RE2::UNANCHORED, match, groups + 1)) {
    const auto start = static_cast<std::size_t>(match[0].data() - text.data());
    out.append(text.substr(pos, start - pos));
    replace(out, match);
    pos = start + match[0].size();
  }
  if (pos == 0) return std::string(text);
  out.append(text.substr(pos));
  return out;
}

// Answers, for increasing positions p, whether the character before p is a hyphen that ends a
// path word: the run of [A-Za-z0-9/_-] characters ending at p-1 holds a slash. One pass over the
// text in all, however many candidates are asked about.
class PathWordTracker {
 public:
  explicit PathWordTracker(std::string_view text) : text_(text) {}

  bool HyphenEndsPathWord(std::size_t p) {
    while (pos_ < p) {
      std::size_t length = 1;
      const char32_t c = LogText::At(text_, pos_, &length);
      if (IsFoldedAlnum(c) || c == '/' || c == '_' || c == '-') {
        slashInRun_ = slashInRun_ || c == '/';
      } else {
        slashInRun_ = false;
      }
      pos_ += length;
    }
    return p > 0 && text_[p - 1] == '-' && slashInRun_;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool slashInRun_ = false;
};

// The end of a quoted value starting at `pos`: the first double quote not escaped by a
// backslash, or the end of the text when the quote never closes.
std::size_t QuotedValueEnd(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    if (text[pos] == '"') return pos;
    if (text[pos] == '\\') {
      ++pos;
      if (pos == text.size()) break;
    }
    pos += LengthAt(text, pos);
  }
  return text.size();
}

std::size_t UnquotedValueEnd(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t length = 1;
    const char32_t c = LogText::At(text, pos, &length);
    if (LogText::IsWhiteSpace(c) || c == '"' || c == '&' || c == ',' || c == ';' || c == '}') break;
    pos += length;
  }
  return pos;
}

std::size_t SchemeValueEnd(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t length = 1;
    const char32_t c = LogText::At(text, pos, &length);
    const bool inValue = IsFoldedAsciiLetter(c) || IsDigit(c) || c == '.' || c == '_' || c == '~' || c == '+' ||
                         c == '/' || c == '-';
    if (!inValue) break;
    pos += length;
  }
  return pos;
}

}  // namespace

bool LogRedaction::TokenLike(std::string_view text) {
  std::size_t count = 0;
  bool credentialShaped = false;
  for (std::size_t pos = 0; pos < text.size(); ++count) {
    std::size_t length = 1;
    const char32_t c = LogText::At(text, pos, &length);
    if (IsDigit(c) || (c < 0x80 && std::string_view("-._~+/=").find(static_cast<char>(c)) != std::string_view::npos) ||
        (count > 0 && c >= 'A' && c <= 'Z')) {
      credentialShaped = true;
    }
    pos += length;
  }
  return count > 15 || credentialShaped;
}

std::string LogRedaction::Otpauth(std::string_view text) {
  return ReplaceAll(OtpauthPattern(), text, 0, [](std::string& out, const re2::StringPiece*) { out.append(kRedacted); });
}

std::string LogRedaction::Jwt(std::string_view text) {
  return ReplaceAll(JwtPattern(), text, 0, [](std::string& out, const re2::StringPiece*) { out.append(kRedacted); });
}

std::string LogRedaction::AuthorizationHeader(std::string_view text) {
  return ReplaceAll(AuthorizationPattern(), text, 1, [](std::string& out, const re2::StringPiece* match) {
    out.append(match[1].data(), match[1].size());
    out.append(kRedacted);
  });
}

std::string LogRedaction::SchemeValue(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  std::size_t search = 0;
  re2::StringPiece prefix;
  while (search < text.size() &&
         SchemePrefixPattern().Match(Piece(text), search, text.size(), RE2::UNANCHORED, &prefix, 1)) {
    const auto start = static_cast<std::size_t>(prefix.data() - text.data());
    const std::size_t valueStart = start + prefix.size();
    std::size_t valueEnd = SchemeValueEnd(text, valueStart);
    const bool atWordStart = start == 0 || !LogText::IsWordChar(LogText::Before(text, start));
    if (!atWordStart || valueEnd == valueStart) {
      // Not a match here; the next candidate may start one character later.
      search = start + LengthAt(text, start);
      continue;
    }
    while (valueEnd < text.size() && text[valueEnd] == '=') ++valueEnd;
    out.append(text.substr(copied, valueStart - copied));
    const std::string_view value = text.substr(valueStart, valueEnd - valueStart);
    if (TokenLike(value)) {
      out.append(kRedacted);
    } else {
      out.append(value);
    }
    copied = search = valueEnd;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string LogRedaction::SecretField(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  std::size_t search = 0;
  PathWordTracker pathWords(text);
  re2::StringPiece prefix;
  while (search < text.size() &&
         SecretPrefixPattern().Match(Piece(text), search, text.size(), RE2::UNANCHORED, &prefix, 1)) {
    const auto start = static_cast<std::size_t>(prefix.data() - text.data());
    const std::size_t valueStart = start + prefix.size();
    const bool gluedToWord = start > 0 && IsFoldedAlnum(LogText::Before(text, start));
    const bool isField = !gluedToWord && !pathWords.HyphenEndsPathWord(start);
    std::size_t valueEnd = valueStart;
    if (isField) {
      // A value that opens with a quote ends at its closing quote: a password may hold blanks.
      valueEnd = text[valueStart - 1] == '"' ? QuotedValueEnd(text, valueStart) : UnquotedValueEnd(text, valueStart);
    }
    if (valueEnd == valueStart) {
      search = start + LengthAt(text, start);
      continue;
    }
    out.append(text.substr(copied, valueStart - copied));
    out.append(kRedacted);
    copied = search = valueEnd;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string LogRedaction::Key43(std::string_view text) {
  const auto inKey = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  };
  std::string out;
  std::size_t copied = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!inKey(text[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < text.size() && inKey(text[end])) ++end;
    if (end - pos == 43) {
      out.append(text.substr(copied, pos - copied));
      out.append(kRedacted);
      copied = end;
    }
    pos = end;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string LogRedaction::Redact(std::string_view line) {
  if (line.empty()) return std::string();
  std::string text = LogText::Repair(line);
  text = Otpauth(text);
  text = Jwt(text);
  text = AuthorizationHeader(text);
  text = SchemeValue(text);
  text = SecretField(text);
  return Key43(text);
}

}  // namespace velkorand::launcher::core::logs
