#pragma once
// An event that any thread may raise. Handlers are copied under the lock and called outside it,
// so a handler may connect, disconnect or raise again without deadlocking. Handlers run on the
// raising thread, in the order they were connected.
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace velkorand::launcher::core::base {

template <typename... Args>
class Signal {
 public:
  using Handler = std::function<void(Args...)>;
  using Connection = std::uint64_t;

  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  Connection Connect(Handler handler) {
    std::lock_guard lock(mutex_);
    const Connection id = ++lastId_;
    handlers_.emplace_back(id, std::move(handler));
    return id;
  }

  void Disconnect(Connection id) {
    std::lock_guard lock(mutex_);
    std::erase_if(handlers_, [id](const auto& entry) { return entry.first == id; });
  }

  void Emit(Args... args) const {
    std::vector<std::pair<Connection, Handler>> copy;
    {
      std::lock_guard lock(mutex_);
      copy = handlers_;
    }
    for (const auto& entry : copy) entry.second(args...);
  }

  std::size_t HandlerCount() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
  }

 private:
  mutable std::mutex mutex_;
  Connection lastId_ = 0;
  std::vector<std::pair<Connection, Handler>> handlers_;
};

}  // namespace velkorand::launcher::core::base
