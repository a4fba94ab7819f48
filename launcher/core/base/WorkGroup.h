#pragma once
// The one owner of the launcher's worker threads. Every worker is started through a group, which
// keeps the set of those still running; Close requests stop on each of them and joins them within
// a bounded time, answering the places of those that did not end, so the composition can log them
// and exit anyway. A closed group starts nothing more: what is started afterwards fails at once
// with Cancelled, its body unrun.
//
// The composition owns the launcher's group and makes it the current one for its lifetime (Use);
// Job::Start and UiJob::Start start on the current group. Without a composition (tests, tools) the
// current group is the process's own, which is never closed and never destroyed.
//
// The rules that keep Close sound, for anyone who starts a worker:
// - A worker never captures a reference to a composition member: it holds a shared_ptr, or the
//   object outlives the group's Close by construction (the composition declares it before the
//   step that closes the group).
// - A worker never reads a UI-owned object (a view model, a QPointer, a picker row). What it needs
//   of UI state is published by the UI thread as an immutable snapshot (Snapshot<T>).
// - No function-local static with a destructor is shared with workers: exit destroys it while a
//   straggler may still use it.
// - Only a thread that does nothing but wait on a game that may outlive the launcher may be let go
//   (detached) instead, and it touches no static or shared object once the process starts exiting.
//
// The group itself lets a thread go (detaches it) in three places only, each with its reason
// where it does: a worker's own thread once its body and job have ended (what is left of it
// touches only the group's state, which it holds); the wait of LetGo; and a straggler once
// Close's budget has run out (named in Close's answer and logged by the owner).
//
// Any thread may Start; Close is called once, by the owner, and never from one of the group's
// own workers (it would wait its whole budget for itself).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/base/Job.h"

namespace velkorand::launcher::core::base {

class WorkGroup {
 public:
  using Body = std::function<void(std::stop_token stop)>;

  WorkGroup();
  // Copies share one group.
  WorkGroup(const WorkGroup&) = default;
  WorkGroup& operator=(const WorkGroup&) = default;

  // Runs `body` on a new worker thread whose stop token Close requests. A failure is kept for
  // Job::Wait and also reported as a fault of `where`, unless it is a Cancelled after a stop.
  // The body and its captures are destroyed on the worker before the job is seen done.
  Job Start(std::string_view where, Body body);

  // For a thread that waits on something that may outlive the launcher (a game): `wait` runs on
  // a thread of its own that is let go, never joined, so it must touch nothing static or shared.
  // When it returns, what it answers runs as a worker of this group, or, once the group has
  // closed, is destroyed unrun (the job then fails with Cancelled). Throws Cancelled when the
  // group is closed already, and what std::thread throws when no thread can be made.
  Job LetGo(std::string_view where, std::function<Body()> wait);

  // Requests stop on every running worker and waits at most `budget` for all of them to end
  // (their bodies, captures and jobs); answers the places of the stragglers (each listed once per
  // worker), which are let go.
  std::vector<std::string> Close(std::chrono::milliseconds budget);

  bool Closed() const;
  std::size_t Running() const;

  // The group workers start on: the one in Use, else the process's own.
  static WorkGroup Current();

  // Makes `group` the current one until destroyed, then restores the one before. UI thread only.
  class Use {
   public:
    explicit Use(const WorkGroup& group);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    std::unique_ptr<WorkGroup> previous_;
  };

 private:
  struct State;
  static void Run(const std::shared_ptr<State>& state, std::uint64_t id, std::shared_ptr<std::promise<void>> promise,
                  const std::stop_token& stop, const std::string& where, Body body);
  explicit WorkGroup(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace velkorand::launcher::core::base
