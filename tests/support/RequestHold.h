#pragma once
// Holds chosen requests to a stand-in server in flight, so that a test can act while a client's
// read is under way: a request that a named hold matches waits in its handler until the test lets
// that hold go (the request is then served as usual), its client goes away (a cancelled
// transfer: the request ends unanswered) or the server stops. Counts, per hold, the requests it
// holds now, those it held, and those whose client gave up. Safe from any thread; Pass runs on the
// servers' connection threads.
//
//   RequestHold holds;   // passed every request by the server's handler
//   holds.Hold("grants", [](const tools::ServerRequest& r) { return r.Path == "/api/v1/account/me"; });
//   ... start the read ...
//   ASSERT_TRUE(holds.WaitUntilHolding("grants", 1, timeout));
//   ... cancel it ...
//   EXPECT_TRUE(holds.WaitUntilGivenUp("grants", 1, timeout));
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include "tools/service-kit/HttpsServer.h"

namespace velkorand::tests {

class RequestHold {
 public:
  using Match = std::function<bool(const tools::ServerRequest& request)>;

  // From now on, requests that `match` are held under `name` (until Release(name)).
  void Hold(std::string name, Match match);
  // Lets the held requests of `name` go on, and holds no more of them.
  void Release(const std::string& name);
  void ReleaseAll();

  // For the server's handler, before it serves: true when the request is to be served; false
  // when it was held and its client or the server went away meanwhile (answer nothing then).
  bool Pass(const tools::ServerRequest& request, tools::HttpExchange& exchange);

  // Waits (bounded) until `name` holds at least `count` requests at once; false after the time-out.
  bool WaitUntilHolding(const std::string& name, int count, std::chrono::milliseconds timeout) const;
  // Waits (bounded) until at least `count` requests of `name` ended because their client gave up.
  bool WaitUntilGivenUp(const std::string& name, int count, std::chrono::milliseconds timeout) const;
  int Holding(const std::string& name) const;
  int Held(const std::string& name) const;
  int GivenUp(const std::string& name) const;

 private:
  struct Entry {
    std::string Name;
    Match Matches;
    bool Released = false;
    int Holding = 0;
    int Held = 0;
    int GivenUp = 0;
  };
  // The counter over every hold of that name; the lock is held.
  int Sum(const std::string& name, int Entry::*counter) const;
  bool WaitFor(const std::string& name, int count, int Entry::*counter, std::chrono::milliseconds timeout) const;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::list<Entry> entries_;  // a list: a held request keeps its entry while others are added
};

}  // namespace velkorand::tests
