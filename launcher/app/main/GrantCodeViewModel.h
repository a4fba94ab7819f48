#pragma once
// The grant-code row of the Settings page: the code as typed, one redemption at a time through
// the account service, and one outcome line. A redeemed code has the download credentials
// dropped and the grants read again, so the pickers show what it added. It follows the picker's
// sign-in and clears itself on sign-out; a redemption that a sign-out overtook leaves no trace.
//
// Lives on the UI thread; the redemption blocks on a worker and its result comes back through
// the invoker. Only the cancellation reaches the worker.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "launcher/app/hud/Command.h"
#include "launcher/app/main/ServersViewModel.h"
#include "launcher/core/account/GrantCodeRedeemer.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/base/UiInvoker.h"

namespace velkorand::launcher {

class GrantCodeViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The grant-code entry is made by the window's composition")
  Q_PROPERTY(QString Code READ QCode WRITE WriteCode NOTIFY CodeChanged)
  Q_PROPERTY(QString Line READ QLine NOTIFY LineChanged)
  Q_PROPERTY(bool IsProblem READ IsProblem NOTIFY IsProblemChanged)
  Q_PROPERTY(bool IsDone READ IsDone NOTIFY IsDoneChanged)
  Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY IsBusyChanged)
  Q_PROPERTY(bool CanRedeem READ CanRedeem NOTIFY CanRedeemChanged)
  Q_PROPERTY(velkorand::launcher::Command* Redeem READ Redeem CONSTANT)

 public:
  // Blocks; runs on a worker thread.
  using RedeemFunction = std::function<core::account::Redemption(const std::string& code, std::stop_token stop)>;
  // Runs on the UI thread after a redeemed code; its job is awaited by the redemption's job.
  using GrantedFunction = std::function<core::base::Job()>;
  using SessionEnded = std::function<void(const std::string& message)>;
  using LineWriter = std::function<void(std::string_view line)>;

  // `picker` outlives the entry; the entry's work holds `invoker`. Log lines go to `log` (standard output when none).
  GrantCodeViewModel(std::shared_ptr<core::base::UiInvoker> invoker, RedeemFunction redeem, ServersViewModel& picker,
                     GrantedFunction granted, SessionEnded sessionEnded, LineWriter log = {},
                     QObject* parent = nullptr);

  // The entry over the account side's redeemer. `granted` is what follows a redeemed code in
  // the composed window: every download token dropped and, when signed in, the grants re-read.
  static std::unique_ptr<GrantCodeViewModel> ForAccount(std::shared_ptr<core::base::UiInvoker> invoker,
                                                        std::shared_ptr<core::account::GrantCodeRedeemer> redeemer,
                                                        ServersViewModel& picker, GrantedFunction granted,
                                                        SessionEnded sessionEnded, QObject* parent = nullptr);

  const std::string& Code() const { return code_; }
  const std::string& Line() const { return line_; }
  bool IsProblem() const { return isProblem_; }
  bool IsDone() const { return !line_.empty() && !isProblem_; }
  bool IsBusy() const { return isBusy_; }
  bool CanRedeem() const;
  Command* Redeem() const { return redeem_; }

  // Announces "Code", then "CanRedeem", when the text changes.
  void SetCode(const std::string& code);
  // Starts a redemption when CanRedeem; answers its job (a completed one when it didn't start).
  core::base::Job RedeemAsync();
  // Retires a running redemption and clears the code and the line.
  void SignedOut();

  core::base::Signal<std::string> PropertyChanged;

 signals:
  void CodeChanged();
  void LineChanged();
  void IsProblemChanged();
  void IsDoneChanged();
  void IsBusyChanged();
  void CanRedeemChanged();

 private:
  void Show(std::string line, bool problem);
  void Settle(const core::account::Redemption& redemption, core::base::Job& granted);
  void Announce(const char* name);
  void WriteCode(const QString& code);
  QString QCode() const { return QString::fromStdString(code_); }
  QString QLine() const { return QString::fromStdString(line_); }

  std::shared_ptr<core::base::UiInvoker> invoker_;
  RedeemFunction redeemFunction_;
  ServersViewModel& picker_;
  GrantedFunction granted_;
  SessionEnded sessionEnded_;
  LineWriter log_;
  std::string code_;
  std::string line_;
  std::shared_ptr<std::stop_source> running_;
  Command* redeem_;
  std::int32_t generation_ = 0;
  bool isProblem_ = false;
  bool isBusy_ = false;
};

}  // namespace velkorand::launcher
