#pragma once
// A clipboard for tests: holds the clipboard's and the primary selection's texts in memory, keeps
// the secret marks, and can be told to fail its next call with a given exception.
#include <exception>
#include <map>
#include <optional>
#include <set>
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
    ++reads;
    const auto found = held.find(mode);
    if (found == held.end()) return std::nullopt;
    return found->second;
  }
  bool Owns(Mode mode) const override { return !foreign.contains(mode); }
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
  // What another client owns (a clipboard manager that took the same text over, say): reading
  // it would wait on that client.
  void PutForeign(Mode mode, const std::string& text) {
    Put(mode, text);
    foreign.insert(mode);
  }

  std::map<Mode, std::string> held;
  bool selection = true;
  bool secret = false;
  int clears = 0;
  mutable int reads = 0;
  std::set<Mode> foreign;
  mutable std::exception_ptr failNext;

 private:
  void Fail() const {
    if (failNext) std::rethrow_exception(std::exchange(failNext, nullptr));
  }
};

}  // namespace velkorand::launcher
