#pragma once
// Signs the demo account in through the account view model while the Qt event loop runs (the
// window's tests, whose invoker is the real one): from the restore with nothing kept, through the
// password and the authenticator's code. Fails the test if a step doesn't come within `patience`
// milliseconds; callers wrap it in ASSERT_NO_FATAL_FAILURE.
#include <gtest/gtest.h>

#include <QString>
#include <QTest>

#include "launcher/app/account/AccountViewModel.h"
#include "tests/support/LocalServices.h"

namespace velkorand::launcher {

inline void SignInOnTheEventLoop(AccountViewModel& account, tests::LocalServices& services, int patience) {
  account.StartAsync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return account.IsPassword(); }, patience));
  account.SetRememberMe(false);
  account.SetUsername(QString::fromStdString(services.Demo().Email));
  account.SetPassword(QString::fromStdString(services.Demo().Password));
  account.Continue()->Execute();
  ASSERT_TRUE(QTest::qWaitFor([&] { return account.IsCode(); }, patience));
  account.SetCode(QString::fromStdString(services.CurrentCode()));
  account.SignInWithCode()->Execute();
  ASSERT_TRUE(QTest::qWaitFor([&] { return account.IsSignedIn(); }, patience));
}

}  // namespace velkorand::launcher
