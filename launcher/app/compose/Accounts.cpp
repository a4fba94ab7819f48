#include "launcher/app/compose/Accounts.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <utility>

#include "launcher/app/account/OwnedForm.h"
#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/DeviceIdentity.h"
#include "launcher/core/account/DevicesFlow.h"
#include "launcher/core/account/ResetFlow.h"
#include "launcher/core/account/ResetForm.h"
#include "launcher/core/account/SecretStores.h"
#include "launcher/core/account/SessionKeeper.h"
#include "launcher/core/account/SessionStores.h"
#include "launcher/core/account/SignInFlow.h"
#include "launcher/core/account/SignInForm.h"
#include "launcher/core/account/SignUpFlow.h"
#include "launcher/core/account/SignUpForm.h"
#include "launcher/core/account/SystemResetWindowClock.h"
#include "launcher/core/base/BuildConfig.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/base/OffsetDateTime.h"
#include "launcher/core/net/AccountHttp.h"
#include "launcher/core/updates/InstallIdFile.h"

namespace velkorand::launcher {

using namespace core::account;
using core::updates::AccountDownloadCredential;
using core::updates::InstallIdFile;
using core::updates::InstallReporter;

std::string Accounts::MachineName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

AccountSide Accounts::Create(const core::files::LauncherPaths& paths, const std::string& origin,
                             const std::string& problem, Seams seams) {
  // One sink for every log function below: whole lines to standard output, where the launcher
  // log picks them up.
  const Log log = seams.Lines ? seams.Lines : Log(&SecretStores::StandardOutput);
  if (!problem.empty()) log("[ACCOUNT] " + problem);
  const std::shared_ptr<core::base::UiInvoker> invoker = seams.Invoker;
  const TokenLife::WallClock utc = [] { return std::chrono::system_clock::now(); };

  auto client = std::make_shared<AccountClient>(core::net::AccountHttp::Handler(log, "ACCOUNT"), origin,
                                                core::base::LauncherBuild, log);
  // The store is chosen on a worker: on Linux that asks the session bus, which the window must not
  // wait for. A restore started meanwhile reads the store once it is known.
  auto keeper = std::make_shared<SessionKeeper>(client, SessionStores::ForCurrentOsLater(paths, log), utc);
  const DeviceIdentity device =
      DeviceIdentity::For(core::files::LauncherPaths::CurrentOs, seams.MachineName.empty() ? MachineName() : seams.MachineName);
  auto resetClock = std::make_shared<SystemResetWindowClock>();

  auto signIn = OwnedForm<SignInFlow, SignInForm>::Make(client, keeper, device, invoker, resetClock);
  auto signUp = OwnedForm<SignUpFlow, SignUpForm>::Make(client, keeper, device, invoker);
  auto reset = OwnedForm<ResetFlow, ResetForm>::Make(client, invoker);
  auto account = std::make_shared<AccountViewModel>(keeper, signIn, signUp, reset, problem, invoker, log,
                                                    AccountViewModel::WebsiteLinkFor(seams.WebsiteHost));

  auto devicesFlow = std::make_shared<DevicesFlow>(client, keeper, [] { return core::base::OffsetDateTime::Now(); },
                                                   invoker);
  auto devices = std::make_shared<DevicesViewModel>(devicesFlow, account);

  auto installId = std::make_shared<InstallIdFile>(paths.Settings, log);
  // The reporter finds a session gone on its worker thread; the account side hears of it only on
  // the UI thread.
  const InstallReporter::SessionEnded ended = SessionEndedOnUi(invoker, account);
  auto reports = std::make_shared<InstallReporter>(client, keeper, installId, utc, TokenLife::MonoClock{}, ended);
  auto credential = std::make_shared<AccountDownloadCredential>(keeper, client, utc);
  auto grants = std::make_shared<GrantsReader>(client, keeper);
  auto redeemer = std::make_shared<GrantCodeRedeemer>(client, keeper);

  // Copied secrets leave the clipboard when the screens say they stopped being current.
  auto codes = std::make_shared<CodesActions>(seams.Clipboard, seams.SavePicker, invoker);
  const auto clear = [weak = std::weak_ptr<CodesActions>(codes)](const std::string& text) {
    if (const auto held = weak.lock()) held->ClearIfHolds(text);
  };
  account->SignUp()->ClearClipboard.Connect(clear);
  devices->ClearClipboard.Connect(clear);

  return AccountSide{account, credential, devices, grants, redeemer, reports, codes};
}

std::function<void(const std::string& message)> Accounts::SessionEndedOnUi(
    std::shared_ptr<core::base::UiInvoker> invoker, std::weak_ptr<AccountViewModel> account) {
  return [invoker = std::move(invoker), account = std::move(account)](const std::string& message) {
    invoker->Post([account, message] {
      if (const auto held = account.lock()) held->SessionEnded(message);
    });
  };
}

void Accounts::End(AccountViewModel& account) {
  core::base::RunReportingFaults("ending the account side", [&] {
    try {
      const core::base::Job ending = account.EndAsync();
      if (ending.WaitFor(EndBudget)) ending.Wait();
    } catch (...) {
      // A slow or failing end is abandoned: the exit goes on.
    }
  });
}

}  // namespace velkorand::launcher
