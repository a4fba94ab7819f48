#pragma once
// The state and the account-service calls behind the devices page: the list of devices that hold
// a sign-in of the account, signing one of them (or every one) out, and new recovery codes.
// Every call takes the keeper's access token and refreshes once when the service refuses it.
// When the sign-in turns out to be gone, or the user signed this device out, the flow ends: it
// empties itself and holds the sentence that the account screens show for the end of the sign-in,
// and refuses every operation until Reset.
//
// Lives on the UI thread: construct it, call its operations and read its state there only. An
// operation starts its calls on a worker thread and returns at once; its result is applied on the
// UI thread through the invoker, after which its `done` step runs there (also when the operation
// was refused at once). One operation runs at a time; a Reset makes every running one discard its
// result. The operations hold the invoker; the client and keeper must outlive them.
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/account/AccountClient.h"
#include "launcher/core/account/AccountWords.h"
#include "launcher/core/account/BearerWords.h"
#include "launcher/core/account/DeviceWords.h"
#include "launcher/core/account/SessionKeeper.h"
#include "launcher/core/base/Job.h"
#include "launcher/core/base/UiInvoker.h"

namespace velkorand::launcher::core::account {

// One row of the devices list. A plain value.
struct DeviceRow {
  std::string SessionId;
  std::string Title;     // DeviceWords::Title
  std::string LastUsed;  // DeviceWords::LastUsed, or "Last used now" for this launcher's own session
  bool IsThis = false;   // the row is this launcher's own session

  bool operator==(const DeviceRow&) const = default;
};

class DevicesFlow {
 public:
  // The current time with the offset the page shows dates in; called on worker threads.
  using NowFunction = std::function<base::OffsetDateTime()>;
  // Runs on the UI thread once an operation's result is applied.
  using Done = std::function<void()>;

  DevicesFlow(std::shared_ptr<AccountClient> client, std::shared_ptr<SessionKeeper> keeper, NowFunction now,
              std::shared_ptr<base::UiInvoker> invoker);
  DevicesFlow(const DevicesFlow&) = delete;
  DevicesFlow& operator=(const DevicesFlow&) = delete;

  const std::vector<DeviceRow>& Rows() const noexcept { return state_->rows; }
  bool Loaded() const noexcept { return state_->loaded; }
  bool Loading() const noexcept { return state_->loading; }
  bool Busy() const noexcept { return state_->busy; }
  const std::string& Problem() const noexcept { return state_->problem; }
  const std::string& Note() const noexcept { return state_->note; }
  bool Ended() const noexcept { return state_->ended; }
  const std::string& EndedMessage() const noexcept { return state_->endedMessage; }
  const std::vector<std::string>& RecoveryCodes() const noexcept { return state_->recoveryCodes; }
  const std::string& CodesUsername() const noexcept { return state_->codesUsername; }
  const std::string& CodesProblem() const noexcept { return state_->codesProblem; }
  // Counts the code sets the flow has held: a new number is another set, even of equal codes.
  std::uint64_t CodesIssue() const noexcept { return state_->codesIssue; }

  base::Job LoadAsync(std::stop_token stop = {}, Done done = {});
  base::Job SignOutAsync(const std::string& sessionId, std::stop_token stop = {}, Done done = {});
  base::Job SignOutEverywhereAsync(std::stop_token stop = {}, Done done = {});
  base::Job NewRecoveryCodesAsync(const std::string& code, std::stop_token stop = {}, Done done = {});

  // The text, without blanks and hyphens, is exactly 6 ASCII digits.
  static bool IsCode(std::string_view text);

  void ForgetCodes();
  // Empties the flow and makes every running operation discard its result.
  void Reset();

  // The sentence for a failed answer.
  template <class T>
  static std::string Words(const AccountResult<T>& answer) {
    if (answer.Kind == AccountResultKind::Unreachable) return answer.Message;
    if (BearerWords::TokenRefused(answer)) return BearerWords::RefusedAgain;
    if (BearerWords::RefusedWith(answer, 403, "banned")) return "This account is banned.";
    return AccountWords::For(answer.Word, answer.Detail);
  }

 private:
  struct State {
    std::vector<DeviceRow> rows;
    bool loaded = false;
    bool loading = false;
    bool busy = false;
    std::string problem;
    std::string note;
    bool ended = false;
    std::string endedMessage;
    std::vector<std::string> recoveryCodes;
    std::string codesUsername;
    std::string codesProblem;
    std::uint64_t codesIssue = 0;
    std::uint64_t generation = 0;

    void ForgetCodes();
    void End(std::string sentence);
  };
  struct Steps;
  // What a worker gives back: the change to make on the UI thread, or none.
  using Change = std::function<void(State&)>;
  using Work = std::function<Change(const std::stop_token&)>;

  base::Job Run(bool codes, bool load, Work work, std::stop_token stop, Done done);
  base::Job Refused(Done done);

  std::shared_ptr<AccountClient> client_;
  std::shared_ptr<SessionKeeper> keeper_;
  NowFunction now_;
  std::shared_ptr<base::UiInvoker> invoker_;
  // Shared with the UI steps of running operations, and touched only on the UI thread.
  std::shared_ptr<State> state_;
};

}  // namespace velkorand::launcher::core::account
