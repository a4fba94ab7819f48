#include "launcher/core/base/WorkGroup.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/Faults.h"

namespace velkorand::launcher::core::base {

struct WorkGroup::State {
  struct Worker {
    std::string where;
    std::stop_source stop;
    std::thread thread;
  };

  mutable std::mutex mutex;
  std::condition_variable ended;
  std::map<std::uint64_t, Worker> running;
  std::uint64_t next = 0;
  bool closed = false;
};

namespace {

// A stop that Close asked for is how the work was meant to end, not a fault.
void Report(const std::string& where, const std::exception_ptr& error, const std::stop_token& stop) {
  try {
    std::rethrow_exception(error);
  } catch (const Cancelled&) {
    if (!stop.stop_requested()) ReportFault(where, error);
  } catch (...) {
    ReportFault(where, error);
  }
}

// The mutex and the pointer of the current group live for the whole process: a straggler may
// start work while exit runs, so neither may have a destructor that exit calls.
std::mutex& CurrentMutex() {
  static auto* const mutex = new std::mutex;
  return *mutex;
}

WorkGroup*& CurrentSlot() {
  static WorkGroup* slot = nullptr;
  return slot;
}

const WorkGroup& ProcessGroup() {
  static const auto* const group = new WorkGroup;
  return *group;
}

}  // namespace

WorkGroup::WorkGroup() : state_(std::make_shared<State>()) {}

// The life of one worker inside the group: its body, its job's end, then its place given up.
void WorkGroup::Run(const std::shared_ptr<State>& state, std::uint64_t id, std::shared_ptr<std::promise<void>> promise,
                    const std::stop_token& stop, const std::string& where, Body body) {
  std::exception_ptr error;
  try {
    auto once = std::move(body);
    once(stop);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    Report(where, error, stop);
    // Moved: once handed over, the failure is touched only by those who wait for it.
    promise->set_exception(std::move(error));
  } else {
    promise->set_value();
  }
  promise.reset();
  std::lock_guard end(state->mutex);
  const auto self = state->running.find(id);
  // The body, its captures and its job have ended: what is left of the thread is its own exit,
  // which touches nothing but the group's state, held alive by this thread's reference. So the
  // thread lets go of itself instead of waiting to be joined: the process's own group is never
  // closed, and a finished thread nobody joins would be a leak at exit.
  if (self->second.thread.joinable()) self->second.thread.detach();
  state->running.erase(self);
  state->ended.notify_all();
}

Job WorkGroup::Start(std::string_view where, Body body) {
  auto promise = std::make_shared<std::promise<void>>();
  Job job(promise->get_future().share());
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) {
      promise->set_exception(std::make_exception_ptr(Cancelled()));
    } else {
      const std::uint64_t id = state_->next++;
      State::Worker& worker = state_->running[id];
      worker.where = std::string(where);
      // The lock is held until the thread is stored, so the worker's own end always finds it.
      worker.thread = std::thread(&WorkGroup::Run, state_, id, promise, worker.stop.get_token(), worker.where,
                                  std::move(body));
    }
  }
  return job;
}

Job WorkGroup::LetGo(std::string_view where, std::function<Body()> wait) {
  // A closed group lets nothing new start, and says so: the caller ends what it would have watched.
  if (Closed()) throw Cancelled();
  auto promise = std::make_shared<std::promise<void>>();
  Job job(promise->get_future().share());
  // Let go on purpose: the wait may outlast the process (a game left running), so nothing may
  // join it. Until it enters the group below it holds only its own captures and the group's
  // state, which its reference keeps alive.
  std::thread([state = state_, promise, where = std::string(where), wait = std::move(wait)]() mutable {
    Body then;
    std::exception_ptr error;
    try {
      auto once = std::move(wait);
      then = once();
    } catch (...) {
      error = std::current_exception();
    }
    std::uint64_t id = 0;
    std::stop_token stop;
    {
      std::lock_guard lock(state->mutex);
      if (!state->closed) {
        id = state->next++;
        State::Worker& worker = state->running[id];
        worker.where = where;
        stop = worker.stop.get_token();
      }
    }
    if (!stop.stop_possible()) {
      // The launcher is ending: what the wait answered is dropped unrun.
      promise->set_exception(std::make_exception_ptr(Cancelled()));
      return;
    }
    if (error) {
      then = [error](const std::stop_token&) { std::rethrow_exception(error); };
      error = nullptr;
    } else if (!then) {
      then = [](const std::stop_token&) {};
    }
    Run(state, id, std::move(promise), stop, where, std::move(then));
  }).detach();
  return job;
}

std::vector<std::string> WorkGroup::Close(std::chrono::milliseconds budget) {
  std::vector<std::string> stragglers;
  {
    std::unique_lock lock(state_->mutex);
    state_->closed = true;
    for (auto& [id, worker] : state_->running) worker.stop.request_stop();
    state_->ended.wait_for(lock, budget, [&] { return state_->running.empty(); });
    for (auto& [id, worker] : state_->running) {
      stragglers.push_back(worker.where);
      // Joining a worker that ignores its stop would hold the exit for ever: once named, it is
      // let go, and the group's state stays alive for as long as it runs.
      if (worker.thread.joinable()) worker.thread.detach();
    }
  }
  return stragglers;
}

bool WorkGroup::Closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

std::size_t WorkGroup::Running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running.size();
}

WorkGroup WorkGroup::Current() {
  std::lock_guard lock(CurrentMutex());
  const WorkGroup* current = CurrentSlot();
  return current != nullptr ? *current : ProcessGroup();
}

WorkGroup::Use::Use(const WorkGroup& group) : previous_(std::make_unique<WorkGroup>(Current())) {
  std::lock_guard lock(CurrentMutex());
  WorkGroup*& slot = CurrentSlot();
  delete slot;
  slot = new WorkGroup(group);
}

WorkGroup::Use::~Use() {
  std::lock_guard lock(CurrentMutex());
  WorkGroup*& slot = CurrentSlot();
  delete slot;
  slot = new WorkGroup(*previous_);
}

}  // namespace velkorand::launcher::core::base
