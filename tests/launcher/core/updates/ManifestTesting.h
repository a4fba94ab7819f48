#pragma once
// Shared checks of the manifest tests.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "launcher/core/updates/ManifestRefusedException.h"

namespace velkorand::launcher::core::updates {

// The refusal `run` throws, or none: a test can then compare kind and message in one go.
struct Refusal {
  bool Thrown = false;
  ManifestRefusal Kind = ManifestRefusal::Malformed;
  std::string Message;

  bool operator==(const Refusal&) const = default;
};

inline Refusal RefusalOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const ManifestRefusedException& refusal) {
    return {true, refusal.Kind(), refusal.what()};
  }
  return {};
}

inline Refusal Refused(ManifestRefusal kind, const std::string& message) { return {true, kind, message}; }

inline void PrintTo(const Refusal& refusal, std::ostream* out) {
  if (!refusal.Thrown) {
    *out << "no refusal";
    return;
  }
  *out << "kind " << static_cast<int>(refusal.Kind) << ": \"" << refusal.Message << "\"";
}

}  // namespace velkorand::launcher::core::updates
