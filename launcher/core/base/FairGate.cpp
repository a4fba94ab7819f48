#include "launcher/core/base/FairGate.h"

#include <algorithm>

#include "launcher/core/base/Cancelled.h"

namespace velkorand::launcher::core::base {

FairGate::Permit& FairGate::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    Reset();
    gate_ = std::exchange(other.gate_, nullptr);
  }
  return *this;
}

void FairGate::Permit::Reset() noexcept {
  if (auto* gate = std::exchange(gate_, nullptr)) gate->Release();
}

FairGate::Ticket::~Ticket() {
  if (gate_ != nullptr) gate_->Leave(waiter_);
}

FairGate::Ticket FairGate::Join() {
  auto waiter = std::make_shared<Waiter>();
  std::lock_guard lock(mutex_);
  if (!held_ && queue_.empty()) {
    held_ = true;
    waiter->granted = true;
  } else {
    queue_.push_back(waiter);
  }
  return Ticket(this, std::move(waiter));
}

FairGate::Permit FairGate::Wait(Ticket ticket, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  const auto waiter = ticket.waiter_;
  changed_.wait(lock, stop, [&] { return waiter->granted; });
  // From here the ticket's destructor must not act: the permit is either ours or given up below.
  ticket.gate_ = nullptr;
  if (!waiter->granted) {
    queue_.remove(waiter);
    throw base::Cancelled();
  }
  return Permit(this);
}

FairGate::Permit FairGate::TryAcquire() {
  std::lock_guard lock(mutex_);
  if (held_ || !queue_.empty()) return Permit();
  held_ = true;
  return Permit(this);
}

std::size_t FairGate::Waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// The permit goes straight to the first in the queue, so nobody arriving later can take it first.
void FairGate::GrantNextLocked() {
  if (queue_.empty()) {
    held_ = false;
    return;
  }
  queue_.front()->granted = true;
  queue_.pop_front();
  changed_.notify_all();
}

void FairGate::Release() {
  std::lock_guard lock(mutex_);
  GrantNextLocked();
}

void FairGate::Leave(const std::shared_ptr<Waiter>& waiter) {
  std::lock_guard lock(mutex_);
  if (waiter->granted) {
    GrantNextLocked();
  } else {
    queue_.remove(waiter);
  }
}

}  // namespace velkorand::launcher::core::base
