#pragma once
// The application's clipboard (and X11's primary selection) for the account screens' secrets.
// A secret goes up as plain text together with the password-manager hint
// "x-kde-passwordManagerHint: secret", so that clipboard histories (Klipper and the like) don't
// keep it. UI thread, after the QGuiApplication exists.
#include "launcher/app/account/IClipboard.h"

namespace velkorand::launcher {

class QtClipboard final : public IClipboard {
 public:
  static constexpr const char* HintType = "x-kde-passwordManagerHint";

  bool Supports(Mode mode) const override;
  void SetSecret(const std::string& text) override;
  std::optional<std::string> Text(Mode mode) const override;
  bool Owns(Mode mode) const override;
  void Clear(Mode mode) override;
};

}  // namespace velkorand::launcher
