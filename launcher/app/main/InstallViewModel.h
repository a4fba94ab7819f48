/*
 * Declares a set of read-only QML properties, each paired with its own notify signal except the
 * constant commands, over an install flow, an optional play flow and a news swap. A flow change
 * arrives through the changed_ connection and runs Relay, which updates news_ before it announces
 * the names; bound views then call the getters. Clicks go through Command objects, which call the
 * flows. Whether checkout mode applies is fixed at construction, so the commands are built for one
 * mode and the getters can test it at any time.
 */
#pragma once
// The bindable face of the install panel: one install flow and the play flow that belongs to it,
// plus the checkout-mode face (fixed texts, every install control off), the timing of the swap
// between the panel's state line and the chosen server's news, and one fixed list of names that
// it raises, in order, whenever the install flow changes. Every value is read from the flows when
// asked; nothing is cached.
//
// UI thread only: the install flow raises Changed there, the play flow raises it there after a
// Play, and the news look is scheduled on the UI thread's timer. No lock is taken.
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/app/hud/Command.h"
#include "launcher/core/base/Signal.h"
#include "launcher/core/launch/CheckoutMode.h"
#include "launcher/core/launch/PlayFlow.h"
#include "launcher/core/packaging/LauncherRestart.h"
#include "launcher/core/status/NewsSwap.h"
#include "launcher/core/install/InstallFlow.h"

namespace velkorand::launcher {

// Shares ownership of both flows, so they live at least as long as the model. QML can read it but
// not create it, and since no property has a WRITE, QML changes things here only through the
// commands.
class InstallViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the install wiring")

  // In the order Raise announces them.
  Q_PROPERTY(QString Title READ Title NOTIFY TitleChanged)
  Q_PROPERTY(QString Message READ Message NOTIFY MessageChanged)
  Q_PROPERTY(bool Danger READ Danger NOTIFY DangerChanged)
  Q_PROPERTY(bool MarkDownload READ MarkDownload NOTIFY MarkDownloadChanged)
  Q_PROPERTY(bool MarkWarn READ MarkWarn NOTIFY MarkWarnChanged)
  Q_PROPERTY(bool MarkCross READ MarkCross NOTIFY MarkCrossChanged)
  Q_PROPERTY(bool CanUpdate READ CanUpdate NOTIFY CanUpdateChanged)
  Q_PROPERTY(QString UpdateLabel READ UpdateLabel NOTIFY UpdateLabelChanged)
  Q_PROPERTY(bool CanRepair READ CanRepair NOTIFY CanRepairChanged)
  Q_PROPERTY(bool CanCancel READ CanCancel NOTIFY CanCancelChanged)
  Q_PROPERTY(bool ShowsProgress READ ShowsProgress NOTIFY ShowsProgressChanged)
  Q_PROPERTY(QList<double> Pips READ Pips NOTIFY PipsChanged)
  Q_PROPERTY(bool ShowsFailedPips READ ShowsFailedPips NOTIFY ShowsFailedPipsChanged)
  Q_PROPERTY(bool ShowsPips READ ShowsPips NOTIFY ShowsPipsChanged)
  Q_PROPERTY(bool ShowsBytes READ ShowsBytes NOTIFY ShowsBytesChanged)
  Q_PROPERTY(bool Verifying READ Verifying NOTIFY VerifyingChanged)
  Q_PROPERTY(QString BytesText READ BytesText NOTIFY BytesTextChanged)
  Q_PROPERTY(QString SpeedText READ SpeedText NOTIFY SpeedTextChanged)
  Q_PROPERTY(QString PlayCaption READ PlayCaption NOTIFY PlayCaptionChanged)
  Q_PROPERTY(bool CanPlay READ CanPlay NOTIFY CanPlayChanged)
  Q_PROPERTY(QString PlayMessage READ PlayMessage NOTIFY PlayMessageChanged)
  Q_PROPERTY(bool HasPlayMessage READ HasPlayMessage NOTIFY HasPlayMessageChanged)
  Q_PROPERTY(bool MarkVerify READ MarkVerify NOTIFY MarkVerifyChanged)
  Q_PROPERTY(bool PrimaryIsCheck READ PrimaryIsCheck NOTIFY PrimaryIsCheckChanged)
  Q_PROPERTY(bool PrimaryIsUpdate READ PrimaryIsUpdate NOTIFY PrimaryIsUpdateChanged)
  Q_PROPERTY(bool StripVerify READ StripVerify NOTIFY StripVerifyChanged)
  Q_PROPERTY(bool StripDownload READ StripDownload NOTIFY StripDownloadChanged)
  Q_PROPERTY(QString LastCheckedText READ LastCheckedText NOTIFY LastCheckedTextChanged)
  Q_PROPERTY(bool CanCheckForUpdates READ CanCheckForUpdates NOTIFY CanCheckForUpdatesChanged)
  Q_PROPERTY(bool ShowsPrimary READ ShowsPrimary NOTIFY ShowsPrimaryChanged)
  Q_PROPERTY(bool ShowsRestart READ ShowsRestart NOTIFY ShowsRestartChanged)
  Q_PROPERTY(QString RestartProblem READ RestartProblem NOTIFY RestartProblemChanged)
  Q_PROPERTY(bool HasRestartProblem READ HasRestartProblem NOTIFY HasRestartProblemChanged)
  Q_PROPERTY(QString RestartLine READ RestartLine NOTIFY RestartLineChanged)
  Q_PROPERTY(bool HasRestartLine READ HasRestartLine NOTIFY HasRestartLineChanged)
  Q_PROPERTY(bool Repairing READ Repairing NOTIFY RepairingChanged)
  Q_PROPERTY(QString RepairHold READ RepairHold NOTIFY RepairHoldChanged)
  Q_PROPERTY(QList<double> DownloadPips READ DownloadPips NOTIFY DownloadPipsChanged)
  Q_PROPERTY(QList<double> VerifyPips READ VerifyPips NOTIFY VerifyPipsChanged)
  Q_PROPERTY(QString DownloadBytesText READ DownloadBytesText NOTIFY DownloadBytesTextChanged)
  Q_PROPERTY(QString VerifyBytesText READ VerifyBytesText NOTIFY VerifyBytesTextChanged)
  Q_PROPERTY(bool DownloadFailed READ DownloadFailed NOTIFY DownloadFailedChanged)
  Q_PROPERTY(bool VerifyFailed READ VerifyFailed NOTIFY VerifyFailedChanged)
  Q_PROPERTY(bool ShowsBarBytes READ ShowsBarBytes NOTIFY ShowsBarBytesChanged)
  Q_PROPERTY(bool HasRepairHold READ HasRepairHold NOTIFY HasRepairHoldChanged)
  Q_PROPERTY(bool ShowsRepairProgress READ ShowsRepairProgress NOTIFY ShowsRepairProgressChanged)
  Q_PROPERTY(bool ShowsNews READ ShowsNews NOTIFY ShowsNewsChanged)
  Q_PROPERTY(bool ShowsState READ ShowsState NOTIFY ShowsStateChanged)
  Q_PROPERTY(QString FootLine READ FootLine NOTIFY FootLineChanged)
  Q_PROPERTY(QString FootTip READ FootTip NOTIFY FootTipChanged)
  Q_PROPERTY(bool HasFootLine READ HasFootLine NOTIFY HasFootLineChanged)
  // Not announced by Raise: the four mark flags carry its changes.
  Q_PROPERTY(int Mark READ Mark NOTIFY MarkChanged)
  Q_PROPERTY(velkorand::launcher::Command* Primary READ Primary CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Repair READ Repair CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* CheckForUpdates READ CheckForUpdates CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Cancel READ Cancel CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Restart READ Restart CONSTANT)
  Q_PROPERTY(velkorand::launcher::Command* Play READ Play CONSTANT)

 public:
  using RestartFunction = std::function<core::packaging::RestartResult()>;
  using Clock = core::status::NewsSwap::Clock;
  // Runs `action` once on the UI thread after `delay`.
  using After = std::function<void(std::chrono::steady_clock::duration delay, std::function<void()> action)>;

  static constexpr std::string_view CheckoutRepairHold =
      "Off in the checkout mode: the launcher plays a checkout and touches no installed game.";

  // `play` may be none (Play does nothing then); `restart` none leaves Restart doing nothing;
  // `clock` none: the time since construction; `after` none: a precise one-shot Qt timer;
  // `checkout` present selects the checkout face.
  InstallViewModel(std::shared_ptr<core::install::InstallFlow> flow, std::shared_ptr<core::launch::PlayFlow> play,
                   RestartFunction restart = {}, Clock clock = {}, After after = {},
                   std::optional<core::launch::CheckoutMode> checkout = std::nullopt, QObject* parent = nullptr);
  ~InstallViewModel() override;
  // A copy would share changed_ and self_, so destroying one model would silence the other.
  InstallViewModel(const InstallViewModel&) = delete;
  InstallViewModel& operator=(const InstallViewModel&) = delete;

  // The names Raise announces, in order (51).
  static const std::vector<std::string_view>& RaisedNames();

  QString Title() const;
  QString Message() const;
  bool Danger() const;
  // Each of the four mark flags tests Mark() for one number: 1 here, 2 for MarkVerify, 4 for
  // MarkWarn and 5 for MarkCross. At most one is true, and 0 or 3 sets none.
  bool MarkDownload() const;
  bool MarkWarn() const;
  bool MarkCross() const;
  bool CanUpdate() const;
  QString UpdateLabel() const;
  bool CanRepair() const;
  bool CanCancel() const;
  bool ShowsProgress() const;
  QList<double> Pips() const;
  bool ShowsFailedPips() const;
  // True for a live bar and for one left by a failure; Swap uses the same pair as its busy input.
  bool ShowsPips() const;
  bool ShowsBytes() const;
  bool Verifying() const;
  QString BytesText() const;
  QString SpeedText() const;
  QString PlayCaption() const;
  // Not switched off by checkout mode, because Play keeps its real action there while the install
  // commands do nothing. Without a play flow it is false.
  bool CanPlay() const;
  QString PlayMessage() const;
  bool HasPlayMessage() const;
  bool MarkVerify() const;
  // This and PrimaryIsUpdate are exact opposites and ignore checkout mode; ShowsPrimary is the
  // flag that turns false there.
  bool PrimaryIsCheck() const;
  bool PrimaryIsUpdate() const;
  bool StripVerify() const;
  bool StripDownload() const;
  QString LastCheckedText() const;
  bool CanCheckForUpdates() const;
  bool ShowsPrimary() const;
  bool ShowsRestart() const;
  QString RestartProblem() const;
  // Derived from the text itself, as HasRestartLine, HasRepairHold and HasFootLine are, so flag
  // and text can't disagree within one flow state.
  bool HasRestartProblem() const;
  QString RestartLine() const;
  bool HasRestartLine() const;
  bool Repairing() const;
  QString RepairHold() const;
  QList<double> DownloadPips() const;
  QList<double> VerifyPips() const;
  QString DownloadBytesText() const;
  QString VerifyBytesText() const;
  bool DownloadFailed() const;
  bool VerifyFailed() const;
  // Wider than ShowsBytes: it stays true beside the pips of a failed run even when the flow no
  // longer shows bytes.
  bool ShowsBarBytes() const;
  bool HasRepairHold() const;
  bool ShowsRepairProgress() const;
  // Always the opposite of ShowsState. Checkout mode forces it to false whatever the news swap has
  // decided, so the state line shows there.
  bool ShowsNews() const;
  bool ShowsState() const;
  QString FootLine() const;
  // The completed line once the flow reports Completed, the last-checked text otherwise. Unlike
  // FootLine it isn't emptied in checkout mode.
  QString FootTip() const;
  bool HasFootLine() const;
  // In checkout mode this is 4 when the checkout has a problem and 0 when it doesn't; otherwise it
  // is the flow's own number.
  int Mark() const;

  // The command pointers don't change after construction, hence CONSTANT in their properties. In
  // checkout mode the five install ones are one object, so they can't be told apart by address.
  Command* Primary() const { return primary_; }
  Command* Repair() const { return repair_; }
  Command* CheckForUpdates() const { return checkForUpdates_; }
  Command* Cancel() const { return cancel_; }
  Command* Restart() const { return restart_; }
  Command* Play() const { return play_; }

  // The reference is good while the model or another holder keeps the flow; take SharedFlow when
  // it must last longer than the model.
  core::install::InstallFlow& Flow() const { return *flow_; }
  const std::shared_ptr<core::install::InstallFlow>& SharedFlow() const { return flow_; }
  // May be null, so test it before use.
  const std::shared_ptr<core::launch::PlayFlow>& PlayFlow() const { return playFlow_; }
  bool IsCheckout() const { return checkout_.has_value(); }

  // Mirrors every announcement, in order, by property name.
  core::base::Signal<std::string> PropertyChanged;

 signals:
  // The notify signals carry no value: the receiver reads the getter. One may fire with nothing
  // changed, because Relay announces its full list at each flow change.
  void TitleChanged();
  void MessageChanged();
  void DangerChanged();
  void MarkDownloadChanged();
  void MarkWarnChanged();
  void MarkCrossChanged();
  void CanUpdateChanged();
  void UpdateLabelChanged();
  void CanRepairChanged();
  void CanCancelChanged();
  void ShowsProgressChanged();
  void PipsChanged();
  void ShowsFailedPipsChanged();
  void ShowsPipsChanged();
  void ShowsBytesChanged();
  void VerifyingChanged();
  void BytesTextChanged();
  void SpeedTextChanged();
  void PlayCaptionChanged();
  void CanPlayChanged();
  void PlayMessageChanged();
  void HasPlayMessageChanged();
  void MarkVerifyChanged();
  void PrimaryIsCheckChanged();
  void PrimaryIsUpdateChanged();
  void StripVerifyChanged();
  void StripDownloadChanged();
  void LastCheckedTextChanged();
  void CanCheckForUpdatesChanged();
  void ShowsPrimaryChanged();
  void ShowsRestartChanged();
  void RestartProblemChanged();
  void HasRestartProblemChanged();
  void RestartLineChanged();
  void HasRestartLineChanged();
  void RepairingChanged();
  void RepairHoldChanged();
  void DownloadPipsChanged();
  void VerifyPipsChanged();
  void DownloadBytesTextChanged();
  void VerifyBytesTextChanged();
  void DownloadFailedChanged();
  void VerifyFailedChanged();
  void ShowsBarBytesChanged();
  void HasRepairHoldChanged();
  void ShowsRepairProgressChanged();
  // Besides the flow's changes, a scheduled look announces ShowsNews and ShowsState, so both can
  // be raised while the flow stands still.
  void ShowsNewsChanged();
  void ShowsStateChanged();
  void FootLineChanged();
  void FootTipChanged();
  void HasFootLineChanged();
  void MarkChanged();

 private:
  void Relay();
  void Swap();
  void Announce(std::string_view name);
  bool Checkout() const { return checkout_.has_value(); }

  // Must not be null: the constructor and the getters use it untested.
  const std::shared_ptr<core::install::InstallFlow> flow_;
  // Null when no play flow was given; each call through it is preceded by a test.
  const std::shared_ptr<core::launch::PlayFlow> playFlow_;
  const RestartFunction restartFunction_;
  // Having a value is what selects checkout mode; Problem inside it then decides between the
  // warning and the play sentence.
  const std::optional<core::launch::CheckoutMode> checkout_;
  core::status::NewsSwap news_;
  // Not const, because the constructor body fills in the Qt timer when none was given.
  After after_;
  // Set by the first scheduled look and left set, so it means that lookedForSince_ holds a real
  // value, not that a timer is pending.
  bool lookScheduled_ = false;
  std::chrono::steady_clock::duration lookedForSince_{0};
  // Scheduled looks hold this weakly, so a look that fires after the model is gone does nothing.
  std::shared_ptr<InstallViewModel*> self_;
  core::base::Signal<>::Connection changed_ = 0;

  // The commands are created with this object as parent, so Qt deletes them and the destructor
  // doesn't. Sharing one object among five pointers in checkout mode therefore causes no double
  // delete.
  Command* primary_ = nullptr;
  Command* repair_ = nullptr;
  Command* checkForUpdates_ = nullptr;
  Command* cancel_ = nullptr;
  Command* restart_ = nullptr;
  Command* play_ = nullptr;
};

}  // namespace velkorand::launcher
