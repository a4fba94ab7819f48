/*
 * Reads a response after it has arrived: header lookups scan the list in arrival order and hand
 * back copies, while a failed result is named for logs or searched for a certificate refusal. None
 * of it changes the result.
 */
#include "launcher/core/net/HttpHandler.h"

#include <algorithm>

#include "client/core/networking/CertificateRefusedException.h"
#include "launcher/core/base/Ascii.h"

namespace velkorand::launcher::core::net {
namespace {

// Header names are tokens: ASCII case only, whatever the locale.
bool SameName(std::string_view a, std::string_view b) { return base::Ascii::EqualsIgnoringCase(a, b); }

}  // namespace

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

const char* HttpResult::FailureName() const noexcept {
  switch (Failure) {
    case HttpFailure::None: return "None";
    case HttpFailure::TimedOut: return "TimedOut";
    case HttpFailure::Network: return "Network";
    case HttpFailure::CertificateRefused: return "CertificateRefused";
    case HttpFailure::StoppedBySink: return "StoppedBySink";
  }
  return "Unknown";
}

// A refusal wrapped in another error can arrive with Failure set to Network, so the causes are
// walked too. Rethrowing is how each one's type is learnt; a nested exception leads to the next,
// and a null pointer or an error that nests nothing ends the walk with false.
bool HttpResult::CertificateRefused() const {
  if (Failure == HttpFailure::CertificateRefused) return true;
  std::exception_ptr cause = Cause;
  while (cause) {
    try {
      std::rethrow_exception(cause);
    } catch (const client::core::networking::CertificateRefusedException&) {
      return true;
    } catch (const std::nested_exception& nested) {
      cause = nested.nested_ptr();
    } catch (...) {
      return false;
    }
  }
  return false;
}

}  // namespace velkorand::launcher::core::net
