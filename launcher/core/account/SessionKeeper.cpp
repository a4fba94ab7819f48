/*
 * Holds one signed-in session and keeps its tokens usable. Operations queue at a fair gate through
 * Locked, which hands the body a stop token, so the held session is changed by one operation at a
 * time; Current reads a published snapshot without queueing. A sign-out raises the generation,
 * which stops the running operation and makes those queued before it answer as superseded.
 * Sessions given up are revoked outside the gate, so a slow service doesn't block the next
 * operation. The destructor stops everything and waits for operations and background threads.
 */
#include "launcher/core/account/SessionKeeper.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "launcher/core/account/AccessTokenClaims.h"
#include "launcher/core/account/AccountWords.h"
#include "launcher/core/base/FairGate.h"
#include "launcher/core/account/SecretStoreException.h"
#include "launcher/core/account/SessionCodec.h"
#include "launcher/core/base/Ascii.h"
#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/Faults.h"
#include "launcher/core/net/Url.h"

namespace velkorand::launcher::core::account {

using base::FairGate;

namespace {

constexpr const char* kNoneHeld = "none held";
constexpr const char* kAccessTokenRefused = "the access token was refused";
constexpr const char* kRefusedByGameServer = "refused by a game server";

// A stop source that fires when either of two tokens does.
class LinkedStop {
 public:
  // A token that is already stopped runs its callback inside this constructor, so the source is
  // then stopped from the start.
  LinkedStop(const std::stop_token& first, const std::stop_token& second)
      : first_(first, Stopper{&source_}), second_(second, Stopper{&source_}) {}
  // Both callbacks point at this object's own source, so a copy would stop the wrong one.
  LinkedStop(const LinkedStop&) = delete;
  LinkedStop& operator=(const LinkedStop&) = delete;

  std::stop_token Token() const { return source_.get_token(); }
  std::stop_source& Source() { return source_; }

 private:
  struct Stopper {
    std::stop_source* source;
    void operator()() const noexcept { source->request_stop(); }
  };
  // Declared before the callbacks, so it is built first and destroyed last: a callback that is
  // running while this object goes away still finds its source.
  std::stop_source source_;
  std::stop_callback<Stopper> first_;
  std::stop_callback<Stopper> second_;
};

// Requests a stop once the budget has passed, unless it goes away first.
class Deadline {
 public:
  // The source is copied, and copies share one stop state, so stopping the copy stops the caller's
  // source. Destroying the jthread requests its own stop and joins it, which ends the wait early.
  Deadline(std::stop_source source, std::chrono::nanoseconds budget)
      : timer_([source, budget](std::stop_token ended) mutable {
          std::mutex mutex;
          std::condition_variable_any wake;
          std::unique_lock lock(mutex);
          // The predicate is always false, so only the budget or the timer's own stop ends this
          // wait; the next line tells the two apart.
          wake.wait_for(lock, ended, budget, [] { return false; });
          if (!ended.stop_requested()) source.request_stop();
        }) {}

 private:
  std::jthread timer_;
};

// All three must match, so a known word under an unexpected status isn't taken for that refusal.
bool RefusedWith(const auto& result, std::int32_t status, std::string_view word) {
  return result.Kind == AccountResultKind::Refused && result.Status == status && result.Word == word;
}

}  // namespace

struct SessionKeeper::State {
  // ExpiresAt is handed on to the caller as the service gave it; Life is what this keeper measures
  // freshness with.
  struct IssuedToken {
    std::string Token;
    std::int64_t ExpiresAt = 0;
    TokenLife Life;
  };

  // The held session; touched only behind the gate, or by a revocation once the keeper gave it up.
  struct Held {
    std::string Username;
    std::string PlayerId;
    std::string SessionId;
    std::string RefreshToken;
    // None from a restore until its first successful refresh.
    std::optional<std::string> AccessToken;
    TokenLife AccessLife;
    bool Remember = false;
    // Keyed by server id. A refresh leaves these in place; they go with the session, since an
    // adopted login starts a new Held.
    std::map<std::string, IssuedToken> ServerTokens;
  };

  struct Pending {
    bool Done = false;
  };

  State(std::shared_ptr<AccountClient> c, std::shared_ptr<SecretSessionStore> s, TokenLife::WallClock w,
        TokenLife::MonoClock m)
      : client(std::move(c)), store(std::move(s)), wall(std::move(w)),
        mono(m ? std::move(m) : TokenLife::MonoClock(&TokenLife::SystemMonotonic)) {}

  std::shared_ptr<AccountClient> client;
  std::shared_ptr<SecretSessionStore> store;
  TokenLife::WallClock wall;
  TokenLife::MonoClock mono;

  FairGate gate;
  // The monitor: generation, the running operation's source, the pending list, the background
  // threads and the count of operations under way. Nobody waits while holding it.
  std::mutex monitor;
  std::condition_variable_any changed;
  // Raised by each sign-out and by nothing else. An operation that finds it changed since it
  // joined the queue has been superseded.
  std::uint64_t generation = 0;
  // Points into the stack frame of the Locked call that is running, so it may be used only under
  // the monitor and is null when no supersedable body runs.
  std::stop_source* running = nullptr;
  std::vector<std::shared_ptr<Pending>> pending;
  // Each with the flag it raises as its very last step, after which it needs nothing but to exit:
  // ended ones are joined when the next one starts, so replaced sessions don't pile up threads.
  struct Background {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::vector<Background> background;
  int active = 0;
  std::stop_source shutdown;

  // Behind the gate.
  std::shared_ptr<Held> held;
  // Until when no refresh may be asked for after a rate limit. It belongs to the keeper and not to
  // the session, so neither a sign-out nor a new login lifts it.
  std::optional<TokenLife> hold;

  // An immutable snapshot of the held session, replaced whole behind the gate and read by anyone
  // without it. (A plain lock around the pointer: libstdc++ 12's atomic shared_ptr releases its
  // internal lock with relaxed order after a load, which the thread sanitizer rightly reports.)
  mutable std::mutex currentMutex;
  std::shared_ptr<const SignedInView> current;

  void SetCurrent(std::shared_ptr<const SignedInView> view) {
    std::lock_guard lock(currentMutex);
    // The swap leaves the old snapshot in the parameter, so it is released after the lock and not
    // under it.
    current.swap(view);
  }
  std::shared_ptr<const SignedInView> GetCurrent() const {
    std::lock_guard lock(currentMutex);
    return current;
  }
  base::Signal<> nameChanged;

  // Counts an operation under way, so that the keeper's end can wait for it.
  class Active {
   public:
    explicit Active(State& state) : state_(state) {
      std::lock_guard lock(state_.monitor);
      ++state_.active;
    }
    // The keeper's destructor may go on as soon as the count is zero. Each operation therefore
    // holds its own shared pointer to the state, declared before its Active, so the monitor
    // outlives this block.
    ~Active() {
      std::lock_guard lock(state_.monitor);
      --state_.active;
      state_.changed.notify_all();
    }

   private:
    State& state_;
  };

  // ---- the gate ----

  bool Superseded(std::uint64_t noted) {
    std::lock_guard lock(monitor);
    return generation != noted;
  }

  // Runs the body alone, in queue order. A supersedable body can be stopped by a sign-out, and the
  // caller then gets the given superseded value. One that isn't supersedable ignores the
  // generation and never sets `running`, so only the caller or the keeper's end can stop it.
  template <class R, class Body>
  R Locked(const std::stop_token& callerStop, const R& superseded, bool supersedable, Body&& body) {
    LinkedStop callerOrEnd(callerStop, shutdown.get_token());
    std::uint64_t noted = 0;
    std::optional<FairGate::Ticket> ticket;
    {
      // Noting the generation and taking the place in the queue are one step: a sign-out that
      // counts after this is queued behind this operation, one that counted before is ahead of it.
      std::lock_guard lock(monitor);
      noted = generation;
      ticket.emplace(gate.Join());
    }
    FairGate::Permit permit = gate.Wait(std::move(*ticket), callerOrEnd.Token());
    if (!supersedable) return body(callerOrEnd.Token());

    LinkedStop linked(callerStop, shutdown.get_token());
    {
      std::lock_guard lock(monitor);
      // A sign-out that came while this one was queued is seen here, before the body starts. Test
      // and registration share one lock, so a later sign-out is sure to find `running` set.
      if (generation != noted) return superseded;
      running = &linked.Source();
    }
    // Declared after `linked` and the permit, so it runs before either goes: `running` never
    // points at a dead source, and the next operation can't have set it yet.
    struct Clear {
      State& state;
      ~Clear() {
        std::lock_guard lock(state.monitor);
        state.running = nullptr;
      }
    } clear{*this};
    try {
      R result = body(linked.Token());
      // A body may finish although a sign-out has asked it to stop; its answer is dropped then, as
      // the session it speaks of is about to be forgotten.
      return Superseded(noted) ? superseded : result;
    } catch (const base::Cancelled&) {
      // The caller's own stop wins and is passed on as a cancellation. Without one, a changed
      // generation means the sign-out caused it; otherwise the keeper is ending.
      if (!callerStop.stop_requested() && Superseded(noted)) return superseded;
      throw;
    }
  }

  // ---- token life ----

  TokenLife::Duration Left(const TokenLife& life) const { return life.Left(wall(), mono()); }
  bool Fresh(const TokenLife& life) const { return Left(life) > FreshThreshold; }
  std::string ReasonFor(const std::optional<std::string>& token, const TokenLife& life) const {
    return token ? TokenLife::LeftText(Left(life)) : kNoneHeld;
  }

  // ---- the held session ----

  void Publish() {
    SetCurrent(held ? std::make_shared<const SignedInView>(
                          SignedInView{held->Username, held->PlayerId, held->SessionId, held->Remember})
                    : nullptr);
  }

  // Needs a held session. It takes over the new refresh token along with the access token, so a
  // remembered session has to be saved again afterwards.
  void Apply(const LoginAnswer& answer) {
    held->PlayerId = answer.PlayerId;
    held->SessionId = answer.SessionId;
    held->RefreshToken = answer.RefreshToken;
    held->AccessToken = answer.Token;
    held->AccessLife = TokenLife::Received(answer.ExpiresAt, wall(), mono(), answer.ServerDate);
    Publish();
  }

  // Returns the user's sentence when the store refuses and an empty text on success. A failure
  // leaves the session held, so the user stays signed in for this run.
  std::string Save() {
    const RememberedSession session{OriginOf(client->Origin()), held->SessionId, held->RefreshToken,
                                    held->Username};
    try {
      store->Secrets().Save(SessionCodec::Encode(session));
      return {};
    } catch (const SecretStoreException& error) {
      return error.what();
    }
  }

  // With `drop` the held session goes too, and is unpublished before the store is touched, so a
  // slow store doesn't delay what readers see. Without it only the stored item is deleted, as for
  // a login that isn't to be remembered.
  void Forget(bool drop) {
    if (drop) {
      held.reset();
      Publish();
    }
    try {
      store->Secrets().Delete();
    } catch (const SecretStoreException& error) {
      // The sign-out goes on, but a session left in the store would come back at the next start:
      // say so in the log.
      client->WriteLog(std::string("[ACCOUNT] ") + error.what());
    }
  }

  // ---- refresh ----

  AccountResult<LoginAnswer> RefreshWithRetry(const std::string& refreshToken, const std::stop_token& stop,
                                              const std::string& reason) {
    auto result = client->RefreshAsync(refreshToken, stop, reason);
    // Only an unreachable service is asked again, once and with the same refresh token; a refusal
    // stands.
    if (result.Kind == AccountResultKind::Unreachable) result = client->RefreshAsync(refreshToken, stop, reason);
    return result;
  }

  void HoldRefresh(const std::optional<TokenLife::WallTime>& serverDate) {
    const auto span = TokenLife::ToWindowEnd(RefreshRateLimitWindow, serverDate);
    hold = TokenLife::Stop(span, wall(), mono(), serverDate);
    client->WriteLog("[ACCOUNT] refresh rate limited: none asked for " + TokenLife::Span(span));
  }

  // These four refusals mean the session can't be used again. Any other failure keeps it held, so
  // a later refresh may still succeed.
  static bool EndsSession(const AccountResult<LoginAnswer>& result) {
    return RefusedWith(result, 401, "invalid_refresh") || RefusedWith(result, 401, "session_revoked") ||
           RefusedWith(result, 401, "session_expired") || RefusedWith(result, 403, "account_disabled");
  }

  // Must run behind the gate. SignedIn means a new access token is held, perhaps with a save
  // problem as the message. SignedOut means there is no session, and Unavailable means it is kept
  // but couldn't be refreshed now. A refused session is forgotten here, so callers must not use
  // `held` unless the state is SignedIn.
  KeeperOutcome RefreshLocked(const std::string& reason, const std::stop_token& stop) {
    if (!held) return KeeperOutcome::SignedOut();
    if (hold && Left(*hold) > TokenLife::Duration::zero())
      return {KeeperState::Unavailable, {}, AccountWords::For("rate_limited", "")};
    const auto result = RefreshWithRetry(held->RefreshToken, stop, reason);
    if (RefusedWith(result, 429, "rate_limited")) HoldRefresh(result.ServerDate);
    if (result.IsOk()) {
      Apply(*result.Value);
      return {KeeperState::SignedIn, {}, held->Remember ? Save() : std::string()};
    }
    if (EndsSession(result)) {
      Forget(true);
      return {KeeperState::SignedOut, result.Word, AccountWords::For(result.Word, result.Detail)};
    }
    if (result.Kind == AccountResultKind::Refused)
      return {KeeperState::Unavailable, {}, AccountWords::For(result.Word, result.Detail)};
    return {KeeperState::Unavailable, {}, result.Message};
  }

  // ---- game-server tokens ----

  GameToken GameTokenOf(const IssuedToken& issued) const {
    return {KeeperOutcome::SignedIn(), issued.Token, held->PlayerId, issued.ExpiresAt, std::nullopt};
  }

  static GameToken NoToken(KeeperOutcome outcome, std::optional<std::string> error = std::nullopt) {
    return {std::move(outcome), std::nullopt, {}, 0, std::move(error)};
  }

  static std::string RefusalWord(const AccountResult<ServerToken>& result) {
    if (RefusedWith(result, 403, "not_granted")) return "not_granted";
    if (RefusedWith(result, 403, "account_disabled")) return "disabled";
    return "unreachable";
  }

  // Needs a held session, and the gate. It refreshes first when the access token is missing or
  // nearly spent, so after that step an access token is there.
  GameToken IssueLocked(const std::string& serverId, const std::string& reason, const std::stop_token& stop) {
    if (!(held->AccessToken && Fresh(held->AccessLife))) {
      const KeeperOutcome outcome = RefreshLocked(ReasonFor(held->AccessToken, held->AccessLife), stop);
      if (outcome.State != KeeperState::SignedIn) return NoToken(outcome);
    }
    auto result = client->ServerTokenAsync(*held->AccessToken, serverId, stop, reason);
    // The service can refuse a token that still looks fresh here. One refresh and one more request
    // follow; a second refusal is reported as "signed_out" while the session itself stays held,
    // which rules out an endless loop.
    if (RefusedWith(result, 401, "access_token_refused")) {
      const KeeperOutcome outcome = RefreshLocked(kAccessTokenRefused, stop);
      if (outcome.State != KeeperState::SignedIn) return NoToken(outcome);
      result = client->ServerTokenAsync(*held->AccessToken, serverId, stop, reason);
      if (RefusedWith(result, 401, "access_token_refused")) return NoToken(KeeperOutcome::SignedIn(), "signed_out");
    }
    if (result.IsOk()) {
      IssuedToken issued{result.Value->Token, result.Value->ExpiresAt,
                         TokenLife::Received(result.Value->ExpiresAt, wall(), mono(), result.ServerDate)};
      held->ServerTokens[serverId] = issued;
      return GameTokenOf(issued);
    }
    return NoToken(KeeperOutcome::SignedIn(), RefusalWord(result));
  }

  // ---- revocation, outside the gate ----

  std::optional<std::string> RefreshFor(Held& session, const std::string& reason, const std::stop_token& stop) {
    const auto result = RefreshWithRetry(session.RefreshToken, stop, reason);
    if (!result.IsOk()) return std::nullopt;
    session.RefreshToken = result.Value->RefreshToken;
    return result.Value->Token;
  }

  // Makes the attempt and reports nothing: without a usable access token it gives up, and the
  // service's last answer is not looked at.
  void Revoke(Held& session, const std::stop_token& stop) {
    std::optional<std::string> token;
    const bool heldFresh = session.AccessToken && Fresh(session.AccessLife);
    if (heldFresh) {
      token = session.AccessToken;
    } else {
      token = RefreshFor(session, ReasonFor(session.AccessToken, session.AccessLife), stop);
      if (!token) return;
    }
    const auto result = client->SignOutAsync(*token, session.SessionId, stop);
    // Only a token that was held from before is worth replacing; one that was refreshed a moment
    // ago would gain nothing from another refresh.
    if (heldFresh && RefusedWith(result, 401, "access_token_refused")) {
      token = RefreshFor(session, kAccessTokenRefused, stop);
      if (token) client->SignOutAsync(*token, session.SessionId, stop);
    }
  }

  // Called behind the gate, so an EndAsync that passes the gate later finds this revocation in the
  // list.
  std::shared_ptr<Pending> Registered() {
    auto handle = std::make_shared<Pending>();
    std::lock_guard lock(monitor);
    pending.push_back(handle);
    return handle;
  }

  // The flag is set besides the removal because EndAsync waits on its own copy of the list, which
  // the erase doesn't change.
  void Done(const std::shared_ptr<Pending>& handle) {
    std::lock_guard lock(monitor);
    std::erase(pending, handle);
    handle->Done = true;
    changed.notify_all();
  }

  // The background revocation of a session that a new login replaced.
  static void Detached(const std::shared_ptr<State>& self, std::shared_ptr<Held> replaced,
                       std::shared_ptr<Pending> handle) {
    std::lock_guard lock(self->monitor);
    std::erase_if(self->background, [](Background& ended) {
      if (!ended.ended->load()) return false;
      // Joining under the monitor can't deadlock: the thread raises its flag only after Done, its
      // last use of the monitor.
      ended.thread.join();
      return true;
    });
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The thread shares ownership of the state and of the replaced session, so both last until the
    // revocation ends.
    std::thread thread([self, replaced = std::move(replaced), handle = std::move(handle), ended] {
      base::RunReportingFaults("background revocation of a replaced session", [&] {
        // Declared first, so it runs last, and on every way out: a revocation that fails or is cut
        // short still counts as done, and EndAsync doesn't wait for it forever.
        struct DoneAtEnd {
          State& state;
          const std::shared_ptr<Pending>& handle;
          ~DoneAtEnd() { state.Done(handle); }
        } doneAtEnd{*self, handle};
        std::stop_source budget;
        Deadline deadline(budget, BackgroundRevocationBudget);
        LinkedStop stop(budget.get_token(), self->shutdown.get_token());
        try {
          self->Revoke(*replaced, stop.Token());
        } catch (const base::Cancelled&) {
        }
      });
      ended->store(true);
    });
    self->background.push_back(Background{std::move(thread), std::move(ended)});
  }
};

SessionKeeper::SessionKeeper(std::shared_ptr<AccountClient> client, std::shared_ptr<SecretSessionStore> store,
                             TokenLife::WallClock wallClock, TokenLife::MonoClock monoClock)
    : state_(std::make_shared<State>(std::move(client), std::move(store), std::move(wallClock),
                                     std::move(monoClock))),
      NameChanged(state_->nameChanged) {}

SessionKeeper::~SessionKeeper() {
  // Nothing the keeper started may outlive it: stop everything, then wait for it to end. Every
  // wait and every request observes this stop, so the wait is short.
  state_->shutdown.request_stop();
  std::vector<State::Background> threads;
  {
    std::unique_lock lock(state_->monitor);
    state_->changed.wait(lock, [this] { return state_->active == 0; });
    // No operation runs any more, so no revocation can start after this.
    threads.swap(state_->background);
  }
  // Joined without the monitor, which each thread still needs for its Done.
  for (auto& background : threads) background.thread.join();
}

std::shared_ptr<const SignedInView> SessionKeeper::Current() const { return state_->GetCurrent(); }

SessionKeeper::RevocationThreads SessionKeeper::Revocations() const {
  std::lock_guard lock(state_->monitor);
  RevocationThreads threads;
  // Includes threads that have ended but aren't joined yet; that happens when the next one starts
  // or the keeper ends.
  threads.Held = state_->background.size();
  for (const State::Background& background : state_->background) {
    if (!background.ended->load()) ++threads.Running;
  }
  return threads;
}

std::string SessionKeeper::OriginOf(const std::string& origin) {
  // Scheme and host name are case-blind and the port is a number, so one service has many
  // spellings; the remembered sign-in is kept under one of them, or a respelled origin would
  // silently lose it at the next start.
  const std::optional<net::UrlParts> parts = net::Url::Split(origin);
  if (!parts) return origin;
  const std::string scheme = base::Ascii::Lower(parts->Scheme);
  std::string_view port = parts->Port.value_or("");
  // Leading zeros go only from a port made of digits alone, and the last digit stays: 0443 becomes
  // 443, and 000 becomes 0.
  if (port.find_first_not_of("0123456789") == std::string_view::npos) {
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  }
  // A port that the scheme implies is left out, so https with 443 and https without a port give
  // the same text, while https with 8443 keeps its port.
  const bool defaultPort = port.empty() || (scheme == "https" && port == "443") || (scheme == "http" && port == "80");
  std::string result = scheme + "://" + base::Ascii::Lower(parts->Host);
  if (!defaultPort) result += ":" + std::string(port);
  return result;
}

KeeperOutcome SessionKeeper::RestoreAsync(std::stop_token stop) {
  auto s = state_;
  State::Active active(*s);
  return s->Locked(stop, KeeperOutcome::SignedOut(), true, [&](const std::stop_token& token) {
    const StoreRead read = s->store->Load();
    if (!read.Session) return KeeperOutcome{KeeperState::SignedOut, {}, read.Problem};
    // A session stored for another origin is left in the store and reported without a problem; its
    // refresh token is not sent to this service.
    if (read.Session->Origin != OriginOf(s->client->Origin())) return KeeperOutcome::SignedOut();
    auto held = std::make_shared<State::Held>();
    held->Username = read.Session->Username;
    held->SessionId = read.Session->SessionId;
    held->RefreshToken = read.Session->RefreshToken;
    held->Remember = true;
    s->held = std::move(held);
    // Published before the refresh, so the user shows as signed in even if the service can't be
    // reached; only a refusal that ends the session takes that back.
    s->Publish();
    return s->RefreshLocked(kNoneHeld, token);
  });
}

KeeperOutcome SessionKeeper::AdoptAsync(const LoginAnswer& answer, const std::string& username, bool remember,
                                        std::stop_token stop) {
  auto s = state_;
  State::Active active(*s);
  std::shared_ptr<State::Held> replaced;
  std::shared_ptr<State::Pending> handle;
  // Not supersedable: a login that has succeeded is taken over even if a sign-out came meanwhile.
  // That sign-out is queued behind it and then drops the new session.
  const KeeperOutcome outcome = s->Locked(stop, KeeperOutcome::SignedOut(), false, [&](const std::stop_token&) {
    // The same session id means the service still has one session, and revoking it would end the
    // new login as well.
    if (s->held && s->held->SessionId != answer.SessionId) replaced = s->held;
    auto held = std::make_shared<State::Held>();
    held->Username = username;
    held->Remember = remember;
    s->held = std::move(held);
    s->Apply(answer);
    std::string problem;
    if (remember) {
      problem = s->Save();
    } else {
      s->Forget(false);
    }
    // Registered before the gate opens, though the thread starts only after it, so an EndAsync
    // that is next in line already waits for this revocation.
    if (replaced) handle = s->Registered();
    return KeeperOutcome{KeeperState::SignedIn, {}, problem};
  });
  if (replaced) State::Detached(s, std::move(replaced), std::move(handle));
  return outcome;
}

// Refreshes even when the held access token still looks fresh, for a caller whose token was
// refused.
KeeperOutcome SessionKeeper::RefreshAsync(std::stop_token stop) {
  auto s = state_;
  State::Active active(*s);
  return s->Locked(stop, KeeperOutcome::SignedOut(), true,
                   [&](const std::stop_token& token) { return s->RefreshLocked(kAccessTokenRefused, token); });
}

std::tuple<KeeperOutcome, std::optional<std::string>, std::string> SessionKeeper::SessionTokenAsync(
    std::stop_token stop) {
  using Answer = std::tuple<KeeperOutcome, std::optional<std::string>, std::string>;
  auto s = state_;
  State::Active active(*s);
  const Answer signedOut{KeeperOutcome::SignedOut(), std::nullopt, {}};
  return s->Locked(stop, signedOut, true, [&](const std::stop_token& token) -> Answer {
    if (!s->held) return signedOut;
    // Token and session id are read in one turn behind the gate, so they belong to the same
    // session.
    if (s->held->AccessToken && s->Fresh(s->held->AccessLife))
      return {KeeperOutcome::SignedIn(), s->held->AccessToken, s->held->SessionId};
    const KeeperOutcome outcome = s->RefreshLocked(s->ReasonFor(s->held->AccessToken, s->held->AccessLife), token);
    if (outcome.State != KeeperState::SignedIn || !s->held) return {outcome, std::nullopt, {}};
    return {outcome, s->held->AccessToken, s->held->SessionId};
  });
}

std::pair<KeeperOutcome, std::optional<std::string>> SessionKeeper::AccessTokenAsync(std::stop_token stop) {
  auto [outcome, token, sessionId] = SessionTokenAsync(std::move(stop));
  return {std::move(outcome), std::move(token)};
}

std::string SessionKeeper::UseNameAsync(const std::string& sessionId, const std::string& username,
                                        std::stop_token stop) {
  auto s = state_;
  State::Active active(*s);
  bool changed = false;
  std::string problem = s->Locked(stop, std::string(), true, [&](const std::stop_token&) -> std::string {
    // A name fetched for an earlier session must not rename the one held now; an unchanged name
    // causes no save and no signal.
    if (!s->held || s->held->SessionId != sessionId || s->held->Username == username) return {};
    s->held->Username = username;
    s->Publish();
    changed = true;
    return s->held->Remember ? s->Save() : std::string();
  });
  // Emitted after the gate has opened, so a listener may call the keeper without waiting for its
  // own caller.
  if (changed) s->nameChanged.Emit();
  return problem;
}

GameToken SessionKeeper::ServerTokenAsync(const std::string& serverId, bool refused,
                                          const std::optional<std::string>& refusedTokenId, std::stop_token stop) {
  auto s = state_;
  State::Active active(*s);
  const GameToken signedOut = State::NoToken(KeeperOutcome::SignedOut());
  return s->Locked(stop, signedOut, true, [&](const std::stop_token& token) -> GameToken {
    if (!s->held) return signedOut;
    std::string reason = kNoneHeld;
    auto found = s->held->ServerTokens.find(serverId);
    if (found != s->held->ServerTokens.end()) {
      const std::optional<std::string> cachedId = AccessTokenClaims::Jti(found->second.Token);
      // A refusal of some other token (the game held an older one) says nothing about this one.
      const bool otherToken = refusedTokenId && cachedId && *cachedId != *refusedTokenId;
      // With token b cached and a refusal of token a, b is returned if still fresh. A refusal of b
      // itself, or one without a known id on either side, counts against the cached token.
      if (!refused || otherToken) {
        if (s->Fresh(found->second.Life)) return s->GameTokenOf(found->second);
        reason = TokenLife::LeftText(s->Left(found->second.Life));
      } else {
        reason = kRefusedByGameServer;
      }
      // Dropped before a new one is requested, so a failed request can't leave the old token to be
      // handed out next time.
      s->held->ServerTokens.erase(found);
    }
    return s->IssueLocked(serverId, reason, token);
  });
}

// The local sign-out always comes first: the caller's stop is looked at only once the session is
// forgotten, and can cut short just the revocation at the service.
void SessionKeeper::SignOutAsync(std::stop_token stop, bool revoke) {
  auto s = state_;
  State::Active active(*s);
  std::optional<FairGate::Ticket> ticket;
  {
    std::lock_guard lock(s->monitor);
    // Raising the generation, joining the queue and stopping the running operation are one step
    // under the monitor. Operations that joined earlier are superseded; those that join later run
    // after the session is gone.
    ++s->generation;
    ticket.emplace(s->gate.Join());
    if (s->running != nullptr) s->running->request_stop();
  }
  std::shared_ptr<State::Held> taken;
  std::shared_ptr<State::Pending> handle;
  {
    // Only the keeper's end can stop this wait, not the caller.
    FairGate::Permit permit = s->gate.Wait(std::move(*ticket), s->shutdown.get_token());
    taken = s->held;
    s->Forget(true);
    if (taken) handle = s->Registered();
  }
  if (!taken) return;
  // Marks the revocation done also when it is skipped or throws, so that EndAsync isn't left
  // waiting.
  struct DoneAtEnd {
    State& state;
    const std::shared_ptr<State::Pending>& handle;
    ~DoneAtEnd() { state.Done(handle); }
  } doneAtEnd{*s, handle};
  if (!revoke) return;
  base::ThrowIfStopped(stop);
  LinkedStop callerOrEnd(stop, s->shutdown.get_token());
  s->Revoke(*taken, callerOrEnd.Token());
}

// Revokes a session that isn't to be remembered, leaves a remembered one for the next start, and
// then waits for the revocations that were pending when its turn came; ones registered later
// aren't waited for.
void SessionKeeper::EndAsync(std::stop_token stop) {
  auto s = state_;
  State::Active active(*s);
  std::shared_ptr<State::Held> taken;
  std::vector<std::shared_ptr<State::Pending>> waiting;
  s->Locked(stop, 0, false, [&](const std::stop_token&) {
    if (s->held && !s->held->Remember) {
      taken = std::move(s->held);
      s->Publish();
    }
    std::lock_guard lock(s->monitor);
    waiting = s->pending;
    return 0;
  });
  LinkedStop callerOrEnd(stop, s->shutdown.get_token());
  if (taken) s->Revoke(*taken, callerOrEnd.Token());
  std::unique_lock lock(s->monitor);
  // Gives the predicate's value, so false means a stop came while a revocation was still under
  // way. With nothing pending it returns true at once.
  const bool allDone = s->changed.wait(lock, callerOrEnd.Token(), [&] {
    return std::all_of(waiting.begin(), waiting.end(), [](const auto& handle) { return handle->Done; });
  });
  if (!allDone) throw base::Cancelled();
}

}  // namespace velkorand::launcher::core::account
