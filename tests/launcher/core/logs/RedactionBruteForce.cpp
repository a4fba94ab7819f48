/*
 * Finds secrets in text with small backtracking matchers built from closures and replaces them
 * with a fixed marker. A Node tries to match at a position and passes a possible end to its
 * continuation; a false answer sends it on to its next choice, a true one ends the search. State
 * carries the text and the captured ranges through one attempt. ReplaceAll decodes the bytes to
 * code points, tries the pattern from left to right and encodes the result, so positions count
 * characters, not bytes. Redact chains the replacements, each working on the output of the one
 * before.
 */
#include "tests/launcher/core/logs/RedactionBruteForce.h"

#include <array>
#include <cstdint>
#include <limits>

#include <utf8proc.h>

namespace velkorand::launcher::core::logs::bruteforce {
namespace {

using Text = std::u32string;

// The ranges are half-open positions in `s` and start as {0, 0}, so a group not yet captured reads
// as empty. `s` is a reference, so the text must outlive the State.
struct State {
  const Text& s;
  std::array<std::pair<std::size_t, std::size_t>, 3> caps{};
};

using Cont = std::function<bool(std::size_t)>;
using Node = std::function<bool(State&, std::size_t, const Cont&)>;
using Pred = std::function<bool(char32_t)>;

// Unicode White_Space, listed out.
bool IsSpace(char32_t c) {
  static const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t s : spaces) {
    if (s == c) return true;
  }
  return false;
}

// Underscore is connector punctuation (PC) and so a word character: "my_bearer" has no word
// boundary before "bearer", while "my-bearer" has one.
bool IsWord(char32_t c) {
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL || category == UTF8PROC_CATEGORY_LT ||
         category == UTF8PROC_CATEGORY_LM || category == UTF8PROC_CATEGORY_LO || category == UTF8PROC_CATEGORY_MN ||
         category == UTF8PROC_CATEGORY_ND || category == UTF8PROC_CATEGORY_PC;
}

char32_t Lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Case-insensitive equality with an ASCII letter of a pattern, by simple case folding.
bool FoldEquals(char32_t c, char32_t patternChar) {
  const char32_t p = Lower(patternChar);
  if (Lower(c) == p) return true;
  // Simple case folding also maps the Kelvin sign U+212A to k and the long s U+017F to s. Lower
  // handles ASCII alone, so these two need their own test.
  return (p == 'k' && c == 0x212A) || (p == 's' && c == 0x017F);
}

bool AsciiLetterFolded(char32_t c) {
  for (char32_t p = 'a'; p <= 'z'; ++p) {
    if (FoldEquals(c, p)) return true;
  }
  return false;
}

bool Digit(char32_t c) { return c >= '0' && c <= '9'; }

bool AsciiLetter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

Node Lit(std::u32string lit, bool ci) {
  return [lit, ci](State& m, std::size_t i, const Cont& k) {
    if (i + lit.size() > m.s.size()) return false;
    for (std::size_t j = 0; j < lit.size(); ++j) {
      const char32_t c = m.s[i + j];
      if (ci ? !FoldEquals(c, lit[j]) : c != lit[j]) return false;
    }
    return k(i + lit.size());
  };
}

// Takes as many characters as `pred` and `max` allow, then gives them back one at a time until the
// continuation accepts.
Node Chars(Pred pred, std::size_t min, std::size_t max = std::numeric_limits<std::size_t>::max()) {
  return [pred, min, max](State& m, std::size_t i, const Cont& k) {
    std::size_t n = 0;
    while (n < max && i + n < m.s.size() && pred(m.s[i + n])) ++n;
    // With n = 3 and min = 1 this tries 3, 2 and 1. With n below min the body doesn't run and the
    // node fails.
    for (std::size_t take = n + 1; take-- > min;) {
      if (k(i + take)) return true;
    }
    return false;
  };
}

Node Opt(Node node) {
  return [node](State& m, std::size_t i, const Cont& k) { return node(m, i, k) || k(i); };
}

bool SeqFrom(const std::vector<Node>& nodes, std::size_t index, State& m, std::size_t i, const Cont& k) {
  if (index == nodes.size()) return k(i);
  // Capturing by reference holds because the lambda runs while this call is still on the stack.
  // When a later node fails, false returns into this one, which then tries its next choice.
  return nodes[index](m, i, [&](std::size_t j) { return SeqFrom(nodes, index + 1, m, j, k); });
}

Node Seq(std::vector<Node> nodes) {
  return [nodes](State& m, std::size_t i, const Cont& k) { return SeqFrom(nodes, 0, m, i, k); };
}

Node Alt(std::vector<Node> nodes) {
  return [nodes](State& m, std::size_t i, const Cont& k) {
    // Order matters: the first alternative whose remainder also matches wins, not the longest.
    for (const auto& node : nodes) {
      if (node(m, i, k)) return true;
    }
    return false;
  };
}

Node Cap(int index, Node node) {
  return [index, node](State& m, std::size_t i, const Cont& k) {
    return node(m, i, [&, i](std::size_t j) {
      // The group is set before the continuation runs so that later nodes can read it, as
      // SecretField's value does with group 2. If the rest fails, the old range comes back, so an
      // abandoned attempt leaves no trace.
      const auto old = m.caps[index];
      m.caps[index] = {i, j};
      if (k(j)) return true;
      m.caps[index] = old;
      return false;
    });
  };
}

Node Assert(std::function<bool(const Text&, std::size_t)> test) {
  // Consumes nothing: the continuation gets the same position.
  return [test](State& m, std::size_t i, const Cont& k) { return test(m.s, i) && k(i); };
}

Node Keywords(std::vector<std::u32string> words) {
  std::vector<Node> nodes;
  for (auto& w : words) nodes.push_back(Lit(w, true));
  return Alt(nodes);
}

using Evaluate = std::function<Text(const State&, std::size_t start, std::size_t end)>;

// Leftmost matching at every start position in turn; after a match the scan goes on at its end.
std::string ReplaceAll(std::string_view utf8, const Node& pattern, const Evaluate& evaluate) {
  const Text s = Decode(utf8);
  Text out;
  std::size_t p = 0;
  while (p < s.size()) {
    State m{s};
    std::size_t end = 0;
    // The last continuation accepts the first end offered. An empty match counts as no match,
    // since otherwise p would stand still and the loop would not finish.
    if (pattern(m, p, [&](std::size_t j) {
          end = j;
          return true;
        }) &&
        end > p) {
      out += evaluate(m, p, end);
      p = end;
    } else {
      out += s[p];
      ++p;
    }
  }
  return Encode(out);
}

Text Sub(const Text& s, std::pair<std::size_t, std::size_t> range) {
  return s.substr(range.first, range.second - range.first);
}

const Text kRedacted = U"[redacted]";

Evaluate Whole() {
  return [](const State&, std::size_t, std::size_t) { return kRedacted; };
}

Evaluate KeepGroup1() {
  return [](const State& m, std::size_t, std::size_t) { return Sub(m.s, m.caps[1]) + kRedacted; };
}

bool Base64Url(char32_t c) { return AsciiLetter(c) || Digit(c) || c == '_' || c == '-'; }

}  // namespace

std::u32string Decode(std::string_view utf8) {
  std::u32string out;
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
  utf8proc_ssize_t pos = 0;
  const auto size = static_cast<utf8proc_ssize_t>(utf8.size());
  while (pos < size) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(bytes + pos, size - pos, &c);
    if (n <= 0) {
      // An undecodable byte becomes one replacement character and the scan moves on by that single
      // byte.
      out += U'\xFFFD';
      ++pos;
    } else {
      out += static_cast<char32_t>(c);
      pos += n;
    }
  }
  return out;
}

std::string Encode(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    utf8proc_uint8_t buffer[4];
    const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buffer);
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  }
  return out;
}

// Tells tokens from ordinary words after a scheme name. "settings" and "Auth" are not token-like;
// "abc1", "a.b" and "aBc" are, as is a text of 16 characters or more. A capital in first place
// doesn't count.
bool TokenLike(const std::u32string& text) {
  if (text.size() > 15) return true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (Digit(c) || std::u32string_view(U"-._~+/=").find(c) != std::u32string_view::npos) return true;
    if (i > 0 && c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

std::string Otpauth(std::string_view text) {
  static const Node pattern = Seq({Lit(U"otpauth://", true), Chars([](char32_t c) { return !IsSpace(c); }, 1)});
  return ReplaceAll(text, pattern, Whole());
}

std::string Jwt(std::string_view text) {
  static const Node pattern = Seq({Lit(U"eyJ", false), Chars(Base64Url, 1), Lit(U".", false), Chars(Base64Url, 1),
                                   Lit(U".", false), Chars(Base64Url, 1)});
  return ReplaceAll(text, pattern, Whole());
}

std::string AuthorizationHeader(std::string_view text) {
  // Group 1 reaches through the scheme word and its blanks, so "Authorization: Basic Zm9v" becomes
  // "Authorization: Basic [redacted]". A value without such a word before it doesn't match here.
  static const Node pattern = Seq({
      Cap(1, Seq({Lit(U"authorization", true), Opt(Lit(U"\"", false)), Chars(IsSpace, 0),
                  Chars([](char32_t c) { return c == ':' || c == '='; }, 1, 1), Chars(IsSpace, 0),
                  Opt(Lit(U"\"", false)), Chars(IsSpace, 0), Chars(AsciiLetterFolded, 1), Chars(IsSpace, 1)})),
      Chars([](char32_t c) { return !IsSpace(c) && c != '"' && c != '\'' && c != ',' && c != ';'; }, 1),
  });
  return ReplaceAll(text, pattern, KeepGroup1());
}

std::string SchemeValue(std::string_view text) {
  static const Node pattern = Seq({
      Cap(1, Seq({Assert([](const Text& s, std::size_t i) {
                    const bool before = i > 0 && IsWord(s[i - 1]);
                    const bool after = i < s.size() && IsWord(s[i]);
                    return before != after;
                  }),
                  Keywords({U"bearer", U"basic", U"service"}), Chars(IsSpace, 1)})),
      Cap(2, Seq({Chars(
                      [](char32_t c) {
                        return AsciiLetterFolded(c) || Digit(c) || std::u32string_view(U"._~+/-").find(c) !=
                                                                        std::u32string_view::npos;
                      },
                      1),
                  Chars([](char32_t c) { return c == '='; }, 0)})),
  });
  return ReplaceAll(text, pattern, [](const State& m, std::size_t start, std::size_t end) {
    // A match on an ordinary word, such as "basic settings", goes back unchanged, but the scan
    // still resumes after it.
    if (TokenLike(Sub(m.s, m.caps[2]))) return Sub(m.s, m.caps[1]) + kRedacted;
    return m.s.substr(start, end - start);
  });
}

std::string SecretField(std::string_view text) {
  const auto pathChar = [](char32_t c) { return AsciiLetterFolded(c) || Digit(c) || c == '/' || c == '_' || c == '-'; };
  // The value: up to the closing unescaped quote when the field's value opened with a quote,
  // otherwise a run of characters other than blanks and " & , ; }.
  const Node value = [](State& m, std::size_t i, const Cont& k) {
    // Group 2 is non-empty when an opening quote was consumed. A backslash then skips the next
    // character, so in "a\"b" the value ends at the last quote, which stays outside the match.
    // With no closing quote it runs to the end of the text.
    if (m.caps[2].second > m.caps[2].first) {
      std::size_t j = i;
      while (j < m.s.size() && m.s[j] != '"') j += m.s[j] == '\\' && j + 1 < m.s.size() ? 2 : 1;
      return j > i && k(j);
    }
    return Chars([](char32_t c) { return !IsSpace(c) && std::u32string_view(U"\"&,;}").find(c) == std::u32string_view::npos; },
                 1)(m, i, k);
  };
  static const Node pattern = Seq({
      Assert([](const Text& s, std::size_t i) {
        // "mytoken=x" is left alone, while "my_token=x" matches from "token", since an underscore
        // isn't excluded.
        return !(i > 0 && (AsciiLetterFolded(s[i - 1]) || Digit(s[i - 1])));
      }),
      Assert([pathChar](const Text& s, std::size_t i) {
        // (?<!/[A-Za-z0-9/_-]*-): no slash at some j, then only path characters, then a hyphen at i-1.
        if (i < 2 || s[i - 1] != '-') return true;
        // In "/a-token=x" the keyword starts at 3 after the hyphen at 2, and only "a" lies between
        // that hyphen and the slash at 0, so the match is rejected. "a-token=x" has no slash and
        // is redacted.
        for (std::size_t j = 0; j + 1 < i; ++j) {
          if (s[j] != '/') continue;
          bool onlyPath = true;
          for (std::size_t t = j + 1; t + 1 < i; ++t) onlyPath = onlyPath && pathChar(s[t]);
          if (onlyPath) return false;
        }
        return true;
      }),
      Cap(1, Seq({Opt(Lit(U"\"", false)),
                  Keywords({U"password", U"secret", U"token", U"access_token", U"refresh_token"}),
                  Opt(Lit(U"\"", false)), Chars(IsSpace, 0),
                  Chars([](char32_t c) { return c == ':' || c == '='; }, 1, 1), Chars(IsSpace, 0),
                  Cap(2, Opt(Lit(U"\"", false)))})),
      value,
  });
  return ReplaceAll(text, pattern, KeepGroup1());
}

std::string Key43(std::string_view text) {
  // A run of 44 such characters doesn't match at all: the first check bars a start inside the run,
  // the last one an end inside it.
  static const Node pattern = Seq({
      Assert([](const Text& s, std::size_t i) { return !(i > 0 && Base64Url(s[i - 1])); }),
      Chars(Base64Url, 43, 43),
      Assert([](const Text& s, std::size_t i) { return !(i < s.size() && Base64Url(s[i])); }),
  });
  return ReplaceAll(text, pattern, Whole());
}

std::string Redact(std::string_view text) {
  std::string s(text);
  s = Otpauth(s);
  s = Jwt(s);
  // Comes before SchemeValue because it also takes plain short values: in "Authorization: Bearer
  // abc", SchemeValue would leave "abc". The marker starts with "[", which SchemeValue's value
  // can't contain, so it isn't matched again.
  s = AuthorizationHeader(s);
  s = SchemeValue(s);
  s = SecretField(s);
  return Key43(s);
}

}  // namespace velkorand::launcher::core::logs::bruteforce
