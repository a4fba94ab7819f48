#pragma once
// Collects what a view model's mirror signal raises (property names, or cleared texts), in order,
// for as long as it lives.
#include <string>
#include <vector>

#include "launcher/core/base/Signal.h"

namespace velkorand::launcher {

class NameLog {
 public:
  explicit NameLog(core::base::Signal<std::string>& signal) : signal_(signal) {
    connection_ = signal_.Connect([this](const std::string& name) { List.push_back(name); });
  }
  ~NameLog() { signal_.Disconnect(connection_); }
  NameLog(const NameLog&) = delete;
  NameLog& operator=(const NameLog&) = delete;

  std::vector<std::string> List;

 private:
  core::base::Signal<std::string>& signal_;
  core::base::Signal<std::string>::Connection connection_ = 0;
};

}  // namespace velkorand::launcher
