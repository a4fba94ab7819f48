/*
 * Runs the devices page's operations as worker steps that answer with a change to the shared
 * State. Each public operation gives Run a work step; Run marks the flow busy, starts the worker,
 * and applies the change on the UI thread if no Reset came between. The work steps reach the
 * service through Steps::WithToken, except this device's own sign-out, which goes to the keeper.
 * Workers never touch State: what they need from it is copied before the start, and what they
 * learn travels back inside the change.
 */
#include "launcher/core/account/DevicesFlow.h"

#include <algorithm>
#include <optional>
#include <stop_token>
#include <tuple>

#include "launcher/core/base/UiJob.h"

namespace velkorand::launcher::core::account {

namespace {

constexpr const char* kSignedThisOut = "You signed this device out. Sign in again to play.";
constexpr const char* kSignedOutEverywhere = "You signed out everywhere. Sign in again to play.";
constexpr const char* kEnterCode = "Enter the 6 digits your authenticator app shows.";
constexpr const char* kCodesUnreadable =
    "The server's answer couldn't be read, and your old recovery codes may no longer work. Ask for new ones again.";
constexpr const char* kCodeRefused = "That code didn't work. Check your authenticator and try again.";

// Lets a code be typed as "123 456" or "123-456"; other characters stay, so that IsCode can reject
// them.
std::string Compacted(std::string_view text) {
  std::string compact;
  for (const char c : text) {
    if (c != ' ' && c != '-') compact += c;
  }
  return compact;
}

}  // namespace

// The worker-side steps of the operations. They read only what they are handed and the keeper;
// the changes they answer run on the UI thread.
struct DevicesFlow::Steps {
  template <class T>
  struct Tokened {
    // An engaged Answer may still be a failure; callers check this first and then IsOk.
    std::optional<AccountResult<T>> Answer;  // none when no token could be had
    KeeperOutcome Outcome;                   // why not
  };

  // The call with the keeper's access token; a refused token is refreshed once and the call
  // repeated once.
  template <class T, class Call>
  static Tokened<T> WithToken(SessionKeeper& keeper, const Call& call, const std::stop_token& stop) {
    auto [outcome, token] = keeper.AccessTokenAsync(stop);
    // The structured binding keeps the keeper's reason for giving no token, which NoToken turns
    // into words.
    if (!token) return {std::nullopt, outcome};
    AccountResult<T> answer = call(*token);
    if (BearerWords::TokenRefused(answer)) {
      const KeeperOutcome refreshed = keeper.RefreshAsync(stop);
      // Without a session after the refresh, a repeat is pointless; the refresh's own outcome
      // explains the failure.
      if (refreshed.State != KeeperState::SignedIn) return {std::nullopt, refreshed};
      // The first token was refused, so the repeat must fetch the one the refresh brought.
      std::tie(outcome, token) = keeper.AccessTokenAsync(stop);
      if (!token) return {std::nullopt, outcome};
      // A second refusal is not retried: it is returned as the answer, and Words turns it into
      // RefusedAgain.
      answer = call(*token);
    }
    return {std::move(answer), KeeperOutcome::SignedIn()};
  }

  // Being signed out ends the whole flow; other outcomes only set a problem and leave the rows in
  // place. `codes` picks the field, so the text appears beside the operation that failed.
  static Change NoToken(const KeeperOutcome& outcome, bool codes) {
    std::string text = BearerWords::NoToken(outcome);
    if (outcome.State == KeeperState::SignedOut) return [text](State& state) { state.End(text); };
    return [text, codes](State& state) { (codes ? state.codesProblem : state.problem) = text; };
  }

  static Change Failed(std::string words) {
    return [words = std::move(words)](State& state) { state.problem = words; };
  }

  // Matches by session id; when no row has it, the list stays as it is and the note is still set.
  static Change Removed(std::string sessionId, std::string note) {
    return [sessionId = std::move(sessionId), note = std::move(note)](State& state) {
      std::erase_if(state.rows, [&](const DeviceRow& row) { return row.SessionId == sessionId; });
      state.note = note;
    };
  }

  static std::vector<DeviceRow> RowsOf(const DeviceList& list, const std::shared_ptr<const SignedInView>& held,
                                       const base::OffsetDateTime& now) {
    std::vector<DeviceRow> rows;
    for (const Device& device : list.Devices) {
      // With no session held, no row is marked as this device.
      const bool isThis = held && device.SessionId == held->SessionId;
      rows.push_back({device.SessionId, DeviceWords::Title(device.Platform, device.DeviceName),
                      isThis ? "Last used now" : DeviceWords::LastUsed(device.LastUsedAt, now), isThis});
    }
    return rows;
  }
};

// codesIssue is kept, so the next set still gets a number not used before.
void DevicesFlow::State::ForgetCodes() {
  recoveryCodes.clear();
  codesProblem.clear();
  codesUsername.clear();
}

// Leaves `busy` alone: this runs inside a change, and Run's final step clears the flag afterwards.
void DevicesFlow::State::End(std::string sentence) {
  ended = true;
  endedMessage = std::move(sentence);
  rows.clear();
  loaded = false;
  ForgetCodes();
}

DevicesFlow::DevicesFlow(std::shared_ptr<AccountClient> client, std::shared_ptr<SessionKeeper> keeper,
                         NowFunction now, std::shared_ptr<base::UiInvoker> invoker)
    : client_(std::move(client)),
      keeper_(std::move(keeper)),
      now_(std::move(now)),
      invoker_(std::move(invoker)),
      state_(std::make_shared<State>()) {}

bool DevicesFlow::IsCode(std::string_view text) {
  const std::string compact = Compacted(text);
  return compact.size() == 6 && std::all_of(compact.begin(), compact.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void DevicesFlow::ForgetCodes() { state_->ForgetCodes(); }

void DevicesFlow::Reset() {
  State& state = *state_;
  // Running operations noted the old number, so their changes and flag updates are skipped from
  // here on.
  ++state.generation;
  state.rows.clear();
  state.endedMessage.clear();
  state.note.clear();
  state.problem.clear();
  state.loading = false;
  state.ended = false;
  state.loaded = false;
  // A new operation may start at once, even while an abandoned one is still running on its worker.
  state.busy = false;
  state.ForgetCodes();
}

// A refused operation still owes its caller the `done` step, which goes through the invoker like
// that of a finished one.
base::Job DevicesFlow::Refused(Done done) {
  if (done) invoker_->Post(std::move(done));
  return base::Job::Completed();
}

// `codes` tells which messages to clear: a codes request leaves the list's note and problem
// standing, and the other operations leave codesProblem. `load` only drives the loading flag.
base::Job DevicesFlow::Run(bool codes, bool load, Work work, std::stop_token stop, Done done) {
  State& state = *state_;
  if (state.busy || state.ended) return Refused(std::move(done));
  // Set before the worker starts, so a second call on the UI thread is refused straight away.
  state.busy = true;
  state.loading = load;
  if (codes) {
    state.codesProblem.clear();
  } else {
    state.note.clear();
    state.problem.clear();
  }
  const std::uint64_t noted = state.generation;
  return base::UiJob::Start(
      invoker_, "the devices page",
      [shared = state_, noted, work = std::move(work), stop](const std::stop_token& closing) -> base::UiJob::Apply {
        // The caller's stop, or the launcher's close, which must not wait for the service.
        std::stop_source either;
        // `either` is declared before the callbacks and so destroyed after them; they refer to it
        // and may fire until they are gone. A stop requested earlier fires as the callback is
        // constructed.
        const auto forward = [&either] { either.request_stop(); };
        const std::stop_callback byCaller(stop, forward);
        const std::stop_callback byClose(closing, forward);
        Change change = work(either.get_token());
        // An empty change leaves the state alone; the final step below still clears the flags.
        if (!change) return {};
        // After a Reset the result belongs to a page that is gone.
        return [shared, noted, change = std::move(change)] {
          if (shared->generation == noted) change(*shared);
        };
      },
      [shared = state_, noted, done = std::move(done)] {
        // After a Reset the flags may belong to a newer operation, so clearing them here would let
        // a third one start beside it.
        if (shared->generation == noted) {
          shared->busy = false;
          shared->loading = false;
        }
        // Outside the generation check, so the caller hears of the end even when the result was
        // discarded.
        if (done) done();
      });
}

base::Job DevicesFlow::LoadAsync(std::stop_token stop, Done done) {
  return Run(
      false, true,
      [client = client_, keeper = keeper_, now = now_](const std::stop_token& stop) -> Change {
        // The lambda holds shared pointers and a copy of the clock function, not `this`.
        auto tokened = Steps::WithToken<DeviceList>(
            *keeper, [&](const std::string& token) { return client->DevicesAsync(token, stop); }, stop);
        if (!tokened.Answer) return Steps::NoToken(tokened.Outcome, false);
        const AccountResult<DeviceList>& answer = *tokened.Answer;
        if (!answer.IsOk()) {
          return [words = Words(answer)](State& state) {
            // A failed answer empties the list, while a missing token without a sign-out keeps the
            // rows already shown.
            state.rows.clear();
            state.loaded = false;
            state.problem = words;
          };
        }
        // The rows and their date texts are made on the worker; the UI thread only copies them in.
        return [rows = Steps::RowsOf(*answer.Value, keeper->Current(), now())](State& state) {
          state.rows = rows;
          state.loaded = true;
        };
      },
      std::move(stop), std::move(done));
}

base::Job DevicesFlow::SignOutAsync(const std::string& sessionId, std::stop_token stop, Done done) {
  // This launcher's own session is ended through the keeper, which holds it, and the flow then
  // ends. Other sessions are ended by a service call that removes one row.
  const auto held = keeper_->Current();
  if (held && held->SessionId == sessionId) {
    return Run(
        false, false,
        [keeper = keeper_](const std::stop_token& stop) -> Change {
          keeper->SignOutAsync(stop, true);
          // The keeper's result is not consulted: the flow ends either way.
          return [](State& state) { state.End(kSignedThisOut); };
        },
        std::move(stop), std::move(done));
  }
  std::string title = "the device";
  // The title is looked up now, on the UI thread, because the worker may not read the rows.
  const auto& rows = state_->rows;
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const DeviceRow& r) { return r.SessionId == sessionId; });
  if (row != rows.end()) title = row->Title;
  return Run(
      false, false,
      [client = client_, keeper = keeper_, sessionId, title](const std::stop_token& stop) -> Change {
        AccountResult<Empty> answer;
        if (AccountClient::IsSessionId(sessionId)) {
          auto tokened = Steps::WithToken<Empty>(
              *keeper, [&](const std::string& token) { return client->SignOutAsync(token, sessionId, stop); }, stop);
          if (!tokened.Answer) return Steps::NoToken(tokened.Outcome, false);
          answer = std::move(*tokened.Answer);
        } else {
          // The service never hands out such an id, so no device holds it; nothing is sent.
          answer = AccountResult<Empty>::Refused(404, "device_not_found", "");
        }
        if (answer.IsOk()) return Steps::Removed(sessionId, "Signed out " + title + ".");
        // The device no longer holds a session, which is what the user wanted, so the row goes and
        // no problem is shown.
        if (BearerWords::RefusedWith(answer, 404, "device_not_found")) {
          return Steps::Removed(sessionId, "That device was already signed out.");
        }
        return Steps::Failed(Words(answer));
      },
      std::move(stop), std::move(done));
}

base::Job DevicesFlow::SignOutEverywhereAsync(std::stop_token stop, Done done) {
  return Run(
      false, false,
      [client = client_, keeper = keeper_](const std::stop_token& stop) -> Change {
        auto tokened = Steps::WithToken<Empty>(
            *keeper, [&](const std::string& token) { return client->SignOutEverywhereAsync(token, stop); }, stop);
        if (!tokened.Answer) return Steps::NoToken(tokened.Outcome, false);
        // On failure the keeper is left untouched, so this device stays signed in.
        if (!tokened.Answer->IsOk()) return Steps::Failed(Words(*tokened.Answer));
        // The service has ended every session already, this one too.
        keeper->SignOutAsync(stop, false);
        return [](State& state) { state.End(kSignedOutEverywhere); };
      },
      std::move(stop), std::move(done));
}

base::Job DevicesFlow::NewRecoveryCodesAsync(const std::string& code, std::stop_token stop, Done done) {
  const std::string compact = Compacted(code);
  // Checked before the code, so that a bad code entered during a running operation or after the
  // end doesn't write a problem; Run's own check comes too late for that.
  if (state_->busy || state_->ended) return Refused(std::move(done));
  // A malformed code is answered here and never sent.
  if (!IsCode(compact)) {
    state_->codesProblem = kEnterCode;
    return Refused(std::move(done));
  }
  return Run(
      true, false,
      [client = client_, keeper = keeper_, compact](const std::stop_token& stop) -> Change {
        auto tokened = Steps::WithToken<account::RecoveryCodes>(
            *keeper, [&](const std::string& token) { return client->NewRecoveryCodesAsync(token, compact, stop); },
            stop);
        if (!tokened.Answer) return Steps::NoToken(tokened.Outcome, true);
        const AccountResult<account::RecoveryCodes>& answer = *tokened.Answer;
        // The service may already have replaced the old codes when its answer can't be read.
        const bool reached = answer.IsOk() || (answer.Kind == AccountResultKind::Unreachable && answer.Status == 200);
        std::string problem;
        if (reached) {
          // An empty list or a blank code counts as unreadable too, since the user could not rely
          // on such a set.
          const bool usable = answer.IsOk() && !answer.Value->Codes.empty() &&
                              std::none_of(answer.Value->Codes.begin(), answer.Value->Codes.end(),
                                           [](const std::string& c) { return c.empty(); });
          if (usable) {
            const auto held = keeper->Current();
            return [codes = answer.Value->Codes, username = held ? held->Username : std::string()](State& state) {
              state.recoveryCodes = codes;
              state.codesUsername = username;
              // Counted even if the codes equal the previous ones, so the page can tell that a new
              // set arrived.
              ++state.codesIssue;
            };
          }
          problem = kCodesUnreadable;
        } else if (BearerWords::RefusedWith(answer, 401, "invalid_code")) {
          // This 401 carries another word than a refused token, so WithToken doesn't refresh and
          // send the code again.
          problem = kCodeRefused;
        } else {
          problem = Words(answer);
        }
        // Only the problem is set; codes already on display stay until ForgetCodes, Reset or the
        // end of the flow.
        return [problem](State& state) { state.codesProblem = problem; };
      },
      std::move(stop), std::move(done));
}

}  // namespace velkorand::launcher::core::account
