#pragma once
// A single permit handed out strictly in arrival order: the session keeper's gate. Joining the
// queue and waiting are separate steps, so a caller can join while holding its own lock (the
// keeper joins under the monitor that counts sign-outs) and wait after releasing it. A plain mutex
// would let a late arrival overtake a sign-out that is already queued. A waiter whose own stop
// token fires leaves the queue; the permit is never lost to it. Any thread may use it.
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

namespace velkorand::launcher::core::base {

class FairGate {
  struct Waiter {
    bool granted = false;
  };

 public:
  // Holding the permit; released when it goes away.
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Permit& operator=(Permit&& other) noexcept;
    ~Permit() { Reset(); }
    explicit operator bool() const noexcept { return gate_ != nullptr; }
    void Reset() noexcept;

   private:
    friend class FairGate;
    explicit Permit(FairGate* gate) : gate_(gate) {}
    FairGate* gate_ = nullptr;
  };

  // A place in the queue; leaves it (or passes the permit on) when dropped without waiting.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept
        : gate_(std::exchange(other.gate_, nullptr)), waiter_(std::move(other.waiter_)) {}
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket();

   private:
    friend class FairGate;
    Ticket(FairGate* gate, std::shared_ptr<Waiter> waiter) : gate_(gate), waiter_(std::move(waiter)) {}
    FairGate* gate_;
    std::shared_ptr<Waiter> waiter_;
  };

  FairGate() = default;
  FairGate(const FairGate&) = delete;
  FairGate& operator=(const FairGate&) = delete;

  // Takes a place behind everyone already queued; never blocks.
  Ticket Join();
  // Blocks until the permit is this ticket's. When `stop` fires first the ticket leaves the
  // queue and base::Cancelled is thrown. An empty token waits without end.
  Permit Wait(Ticket ticket, std::stop_token stop = {});
  // Join and Wait in one.
  Permit Acquire(std::stop_token stop = {}) { return Wait(Join(), std::move(stop)); }
  // The permit when it is free and nobody waits for it, else an empty permit; never blocks.
  Permit TryAcquire();

  // Callers queued behind the holder (for tests and diagnostics).
  std::size_t Waiting() const;

 private:
  void Release();
  void Leave(const std::shared_ptr<Waiter>& waiter);
  void GrantNextLocked();

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  bool held_ = false;
  std::list<std::shared_ptr<Waiter>> queue_;
};

}  // namespace velkorand::launcher::core::base
