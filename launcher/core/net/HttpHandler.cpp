#include "launcher/core/net/HttpHandler.h"

#include <algorithm>

namespace velkorand::launcher::core::net {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  // ASCII only: header names are tokens, and the locale must not matter.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

const char* FailureName(HttpFailure failure) noexcept {
  switch (failure) {
    case HttpFailure::None: return "None";
    case HttpFailure::TimedOut: return "TimedOut";
    case HttpFailure::Network: return "Network";
    case HttpFailure::CertificateRefused: return "CertificateRefused";
    case HttpFailure::StoppedBySink: return "StoppedBySink";
  }
  return "Unknown";
}

std::optional<std::string> HttpResponseHead::Header(std::string_view name) const {
  for (const auto& header : Headers) {
    if (SameName(header.Name, name)) return header.Value;
  }
  return std::nullopt;
}

std::vector<std::string> HttpResponseHead::AllHeaders(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& header : Headers) {
    if (SameName(header.Name, name)) values.push_back(header.Value);
  }
  return values;
}

}  // namespace velkorand::launcher::core::net
