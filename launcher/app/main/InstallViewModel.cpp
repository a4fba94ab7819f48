/*
 * Turns the state of an install flow and an optional play flow into the texts, flags and lists
 * that a QML panel binds to. A change in the install flow enters through Relay, which lets Swap
 * settle the news question and then announces a fixed list of names, so that bound views call the
 * getters again. User actions run the opposite way, through commands built once in the
 * constructor. Checkout mode replaces many answers with fixed ones and cuts the install commands
 * off from the flow.
 */
#include "launcher/app/main/InstallViewModel.h"

#include <QTimer>

#include <utility>

#include "launcher/app/PropertyAnnouncer.h"
#include "launcher/core/base/Faults.h"

namespace velkorand::launcher {

namespace {

using core::install::InstallState;

QString Q(const std::string& text) { return QString::fromStdString(text); }

template <typename Fills>
QList<double> ToList(const Fills& fills) {
  QList<double> list;
  list.reserve(static_cast<qsizetype>(fills.size()));
  for (const auto fill : fills) list.append(static_cast<double>(fill));
  return list;
}

}  // namespace

// Built on the first call and shared afterwards; the views point at string literals, so they stay
// valid for the whole run. A property left out of this list isn't refreshed by Relay.
const std::vector<std::string_view>& InstallViewModel::RaisedNames() {
  static const std::vector<std::string_view> names = {
    "Title", "Message", "Danger", "MarkDownload", "MarkWarn", "MarkCross", "CanUpdate", "UpdateLabel",
    "CanRepair", "CanCancel", "ShowsProgress", "Pips", "ShowsFailedPips", "ShowsPips", "ShowsBytes",
    "Verifying", "BytesText", "SpeedText", "PlayCaption", "CanPlay", "PlayMessage", "HasPlayMessage",
    "MarkVerify", "PrimaryIsCheck", "PrimaryIsUpdate", "StripVerify", "StripDownload", "LastCheckedText",
    "CanCheckForUpdates", "ShowsPrimary", "ShowsRestart", "RestartProblem", "HasRestartProblem",
    "RestartLine", "HasRestartLine", "Repairing", "RepairHold", "DownloadPips", "VerifyPips",
    "DownloadBytesText", "VerifyBytesText", "DownloadFailed", "VerifyFailed", "ShowsBarBytes",
    "HasRepairHold", "ShowsRepairProgress", "ShowsNews", "ShowsState", "FootLine", "FootTip", "HasFootLine",
  };
  return names;
}

// `flow` must not be null, as the body uses it without a test. after_ is filled before Swap runs,
// since Swap may schedule a look at once.
InstallViewModel::InstallViewModel(std::shared_ptr<core::install::InstallFlow> flow,
                                   std::shared_ptr<core::launch::PlayFlow> play, RestartFunction restart,
                                   Clock clock, After after, std::optional<core::launch::CheckoutMode> checkout,
                                   QObject* parent)
    : QObject(parent),
      flow_(std::move(flow)),
      playFlow_(std::move(play)),
      restartFunction_(std::move(restart)),
      checkout_(std::move(checkout)),
      news_(clock ? std::move(clock)
                  : Clock([start = std::chrono::steady_clock::now()] { return std::chrono::steady_clock::now() - start; })),
      after_(std::move(after)),
      self_(std::make_shared<InstallViewModel*>(this)) {
  if (!after_) {
    after_ = [this](std::chrono::steady_clock::duration delay, std::function<void()> action) {
      // Rounded up, so the look never comes before the moment it is meant to show.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
      // Passing this as the timer's context makes Qt drop the shot when the model is destroyed. A
      // delay of 1200.3 ms has become 1201 ms by here.
      QTimer::singleShot(ms, Qt::PreciseTimer, this, [action = std::move(action)] {
        core::base::RunReportingFaults("news look", action);
      });
    };
  }
  changed_ = flow_->Changed().Connect([this] { Relay(); });
  // Seeds the news swap from the flow's present state, so ShowsNews doesn't have to wait for the
  // first change to reflect it.
  Swap();
  play_ = new Command([this] {
    if (playFlow_) playFlow_->Play();
  }, this);
  if (!Checkout()) {
    primary_ = new Command([this] { flow_->PrimaryAsync(); }, this);
    repair_ = new Command([this] { flow_->RepairAsync(); }, this);
    checkForUpdates_ = new Command([this] { flow_->CheckForUpdatesAsync(); }, this);
    cancel_ = new Command([this] { flow_->Cancel(); }, this);
    restart_ = new Command([this] {
      if (restartFunction_) flow_->RestartAsync(restartFunction_);
    }, this);
  } else {
    // The five install controls share one command that does nothing, so bindings still find a
    // non-null object and no click reaches flow_. Play is built the same way in both modes.
    Command* nothing = new Command([] {}, this);
    primary_ = repair_ = checkForUpdates_ = cancel_ = restart_ = nothing;
  }
}

InstallViewModel::~InstallViewModel() {
  // flow_ is shared and may outlive the model, so the callback that captured this has to go.
  // Clearing *self_ then stops looks that are still waiting.
  flow_->Changed().Disconnect(changed_);
  *self_ = nullptr;
}

// Swap comes first because ShowsNews and ShowsState are among the names announced next and must
// read the new decision. Names are announced whether or not their value moved.
void InstallViewModel::Relay() {
  Swap();
  for (const std::string_view name : RaisedNames()) Announce(name);
}

// Tells the news swap whether the panel has nothing of its own to say and whether a bar is on
// screen. When the swap asks to be looked at again later, one look is scheduled for that moment.
void InstallViewModel::Swap() {
  const bool allowed = flow_->State() == InstallState::UpToDate && !flow_->StagedBuild() && !flow_->ShowsRestart() &&
                       flow_->RestartProblem().empty() && flow_->RestartLine().empty() &&
                       !(playFlow_ && playFlow_->HasMessage());
  const bool busy = ShowsProgress() || ShowsFailedPips();
  const core::status::NewsSwap::Look look = news_.Update(allowed, busy);
  if (!look.Again) return;
  // One look per Since value: repeated progress changes with the same Since add no further timer.
  // The flag is needed for the first look, since lookedForSince_ starts at zero and Since may be
  // zero too.
  if (lookScheduled_ && news_.Since() == lookedForSince_) return;
  lookScheduled_ = true;
  lookedForSince_ = news_.Since();
  // The look only announces two names; it doesn't run Swap again. It takes the weak handle because
  // an `after` given from outside may still run the action once the model is gone.
  after_(look.After, [self = std::weak_ptr<InstallViewModel*>(self_)] {
    const std::shared_ptr<InstallViewModel*> alive = self.lock();
    if (!alive || *alive == nullptr) return;
    (*alive)->Announce("ShowsNews");
    (*alive)->Announce("ShowsState");
  });
}

void InstallViewModel::Announce(std::string_view name) {
  PropertyAnnouncer::Announce(*this, std::string(name).c_str(), PropertyChanged);
}

QString InstallViewModel::Title() const { return Checkout() ? QStringLiteral("CHECKOUT") : Q(flow_->Title()); }

// A problem with the checkout replaces the usual sentence. A missing path becomes an empty text.
// With Checkout "game" and Godot "godot4" it reads "Play builds game with dotnet, then starts it
// with godot4."
QString InstallViewModel::Message() const {
  if (!Checkout()) return Q(flow_->Message());
  if (checkout_->Problem) return Q(*checkout_->Problem);
  return Q("Play builds " + checkout_->Checkout.value_or("") + " with dotnet, then starts it with " +
           checkout_->Godot.value_or("") + ".");
}

bool InstallViewModel::Danger() const { return !Checkout() && flow_->Danger(); }

int InstallViewModel::Mark() const {
  if (Checkout()) return checkout_->Problem ? 4 : 0;
  return flow_->Mark();
}

bool InstallViewModel::MarkDownload() const { return Mark() == 1; }
bool InstallViewModel::MarkVerify() const { return Mark() == 2; }
bool InstallViewModel::MarkWarn() const { return Mark() == 4; }
bool InstallViewModel::MarkCross() const { return Mark() == 5; }
// 2 and 3 both pick the verify strip. Every other mark picks the download strip, except in
// checkout mode, where the mark is 0 or 4 and neither strip shows.
bool InstallViewModel::StripVerify() const { return Mark() == 2 || Mark() == 3; }
bool InstallViewModel::StripDownload() const { return !Checkout() && !StripVerify(); }

bool InstallViewModel::CanUpdate() const { return !Checkout() && flow_->CanUpdate(); }
bool InstallViewModel::ShowsPrimary() const { return !Checkout() && flow_->ShowsPrimary(); }
bool InstallViewModel::PrimaryIsCheck() const { return flow_->PrimaryIsCheck(); }
bool InstallViewModel::PrimaryIsUpdate() const { return !flow_->PrimaryIsCheck(); }
QString InstallViewModel::UpdateLabel() const { return Q(flow_->UpdateLabel()); }
bool InstallViewModel::CanCheckForUpdates() const { return !Checkout() && flow_->CanCheckForUpdates(); }
QString InstallViewModel::LastCheckedText() const { return Q(flow_->LastCheckedText()); }
bool InstallViewModel::ShowsRestart() const { return !Checkout() && flow_->ShowsRestart(); }
QString InstallViewModel::RestartLine() const { return Q(flow_->RestartLine()); }
bool InstallViewModel::HasRestartLine() const { return !RestartLine().isEmpty(); }
QString InstallViewModel::RestartProblem() const { return Q(flow_->RestartProblem()); }
bool InstallViewModel::HasRestartProblem() const { return !RestartProblem().isEmpty(); }
bool InstallViewModel::CanRepair() const { return !Checkout() && flow_->CanRepair(); }
bool InstallViewModel::Repairing() const { return !Checkout() && flow_->Repairing(); }
bool InstallViewModel::ShowsRepairProgress() const { return Repairing() && flow_->ShowsProgress(); }

QString InstallViewModel::RepairHold() const {
  return Checkout() ? Q(std::string(CheckoutRepairHold)) : Q(flow_->RepairHold());
}

bool InstallViewModel::HasRepairHold() const { return !RepairHold().isEmpty(); }
bool InstallViewModel::CanCancel() const { return !Checkout() && flow_->IsRunning(); }
bool InstallViewModel::ShowsProgress() const { return !Checkout() && flow_->ShowsProgress(); }
bool InstallViewModel::ShowsFailedPips() const { return !Checkout() && flow_->ShowsFailedPips(); }
bool InstallViewModel::ShowsPips() const { return ShowsProgress() || ShowsFailedPips(); }
bool InstallViewModel::ShowsBytes() const { return !Checkout() && flow_->ShowsBytes(); }
bool InstallViewModel::ShowsBarBytes() const { return ShowsBytes() || ShowsFailedPips(); }
QList<double> InstallViewModel::Pips() const { return ToList(flow_->Pips()); }
bool InstallViewModel::Verifying() const { return flow_->Verifying(); }
QString InstallViewModel::BytesText() const { return Q(flow_->BytesText()); }
QString InstallViewModel::SpeedText() const { return Q(flow_->SpeedText()); }
QList<double> InstallViewModel::DownloadPips() const { return ToList(flow_->DownloadPips()); }
QList<double> InstallViewModel::VerifyPips() const { return ToList(flow_->VerifyPips()); }
QString InstallViewModel::DownloadBytesText() const { return Q(flow_->DownloadBytesText()); }
QString InstallViewModel::VerifyBytesText() const { return Q(flow_->VerifyBytesText()); }
bool InstallViewModel::DownloadFailed() const { return flow_->DownloadFailed(); }
bool InstallViewModel::VerifyFailed() const { return flow_->VerifyFailed(); }
bool InstallViewModel::ShowsNews() const { return !Checkout() && news_.ShowsNews(); }
bool InstallViewModel::ShowsState() const { return !ShowsNews(); }
QString InstallViewModel::FootLine() const { return Checkout() ? QString() : Q(flow_->FootLine()); }
bool InstallViewModel::HasFootLine() const { return !FootLine().isEmpty(); }

QString InstallViewModel::FootTip() const {
  return flow_->Completed() ? Q(flow_->CompletedLine()) : Q(flow_->LastCheckedText());
}

// The play flow's caption wins while it has one; an empty caption or no play flow falls back to
// the install flow's.
QString InstallViewModel::PlayCaption() const {
  if (playFlow_) {
    const std::string caption = playFlow_->Caption();
    if (!caption.empty()) return Q(caption);
  }
  return Q(flow_->PlayCaption());
}

QString InstallViewModel::PlayMessage() const { return playFlow_ ? Q(playFlow_->Message()) : QString(); }
bool InstallViewModel::HasPlayMessage() const { return playFlow_ && playFlow_->HasMessage(); }
bool InstallViewModel::CanPlay() const { return playFlow_ && playFlow_->CanPlay(); }

}  // namespace velkorand::launcher
