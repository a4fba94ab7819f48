#pragma once
// Composes the account side once at start-up (every live object of the account core, the
// download credential and the install reporter over it, and the account screens' view models)
// and ends it at exit, giving the session work at most three seconds.
//
// Create runs on the UI thread while the window is composed and never waits for the session bus
// (the secret store is chosen on a worker); End blocks its caller (the UI
// thread at shutdown) for at most EndBudget. Accounts holds no state.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "launcher/app/compose/AccountSide.h"
#include "launcher/app/account/IClipboard.h"
#include "launcher/app/account/ISavePicker.h"
#include "launcher/core/base/UiInvoker.h"
#include "launcher/core/files/LauncherPaths.h"

namespace velkorand::launcher {

class Accounts {
 public:
  using Log = std::function<void(std::string_view line)>;

  static constexpr std::chrono::seconds EndBudget{3};

  // What the composition hands in besides the folders, the origin and its problem text.
  struct Seams {
    std::shared_ptr<core::base::UiInvoker> Invoker;  // the UI thread's
    std::shared_ptr<IClipboard> Clipboard;           // the window's: QtClipboard; none: copies answer no note
    std::shared_ptr<ISavePicker> SavePicker;         // the window's: QuickSavePicker; none: saves answer no note
    Log Lines = {};                                  // none: standard output
    std::string MachineName = {};                    // none: the computer's network name
    std::string WebsiteHost = std::string(AccountViewModel::DefaultWebsiteHost);
  };

  // A non-empty problem is logged as "[ACCOUNT] " + problem and shown on the sign-in screen. An
  // origin the account client refuses throws (its construction's failure).
  static AccountSide Create(const core::files::LauncherPaths& paths, const std::string& origin,
                            const std::string& problem, Seams seams);

  // Starts the account view model's end on a worker thread and waits for it at most EndBudget;
  // never throws. Work still running afterwards holds what it uses, so the exit can go on.
  static void End(AccountViewModel& account);

  // The install reporter's session-ended callback: callable on any thread, it only posts
  // AccountViewModel::SessionEnded with the message to the UI thread (dropped once the model is gone).
  static std::function<void(const std::string& message)> SessionEndedOnUi(
      std::shared_ptr<core::base::UiInvoker> invoker, std::weak_ptr<AccountViewModel> account);

  // The computer's network name ("" when it can't be read).
  static std::string MachineName();
};

}  // namespace velkorand::launcher
