#pragma once
// The account side of the launcher as Accounts::Create composes it, handed on by the start-up
// wiring: the account view model (main view model, window, install machinery, picker, grant-code
// entry, launch targets), the download credential (install machinery, grant-code entry), the
// devices page, the grants reader (picker), the grant-code redeemer (grant-code entry) and the
// install reporter (install machinery); then the copy and save actions of the account screens,
// which the main window's close also waits on. Every member lives until the process ends.
#include <memory>

#include "launcher/app/account/AccountViewModel.h"
#include "launcher/app/account/CodesActions.h"
#include "launcher/app/account/DevicesViewModel.h"
#include "launcher/core/account/GrantCodeRedeemer.h"
#include "launcher/core/account/GrantsReader.h"
#include "launcher/core/updates/AccountDownloadCredential.h"
#include "launcher/core/updates/InstallReporter.h"

namespace velkorand::launcher {

struct AccountSide {
  std::shared_ptr<AccountViewModel> Account;
  std::shared_ptr<core::updates::AccountDownloadCredential> DownloadCredential;
  std::shared_ptr<DevicesViewModel> Devices;
  std::shared_ptr<core::account::GrantsReader> Grants;
  std::shared_ptr<core::account::GrantCodeRedeemer> Redeemer;
  std::shared_ptr<core::updates::InstallReporter> Reports;
  std::shared_ptr<CodesActions> Codes;
};

}  // namespace velkorand::launcher
