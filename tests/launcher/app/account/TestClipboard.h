#pragma once
// A clipboard for tests: holds the clipboard's and the primary selection's texts in memory, keeps
// the secret marks, and can be told to fail its next call with a given exception.
#include <exception>
#include <map>
#include <optional>
#include <string>

#include "launcher/app/account/IClipboard.h"

namespace velkorand::launcher {

class TestClipboard final : public IClipboard {
 public:
  bool Supports(Mode mode) const override {
    Fail();
    return mode == Mode::Clipboard || selection;
  }
  void SetSecret(const std::string& text) override {
    Fail();
    held[Mode::Clipboard] = text;
    secret = true;
  }
  std::optional<std::string> Text(Mode mode) const override {
    Fail();
    const auto found = held.find(mode);
    if (found == held.end()) return std::nullopt;
    return found->second;
  }
  void Clear(Mode mode) override {
    Fail();
    held.erase(mode);
    ++clears;
  }

  // What the user (or another program) puts there.
  void Put(Mode mode, const std::string& text) {
    held[mode] = text;
    secret = false;
  }

  std::map<Mode, std::string> held;
  bool selection = true;
  bool secret = false;
  int clears = 0;
  mutable std::exception_ptr failNext;

 private:
  void Fail() const {
    if (failNext) std::rethrow_exception(std::exchange(failNext, nullptr));
  }
};

}  // namespace velkorand::launcher
