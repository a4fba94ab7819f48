#pragma once
// One status reader and one ServerPanel per followed server, keyed by platform origin. A read
// asks every tracked reader at once on worker threads and applies each reading to its panel on
// the UI thread through the invoker, so panels are never touched elsewhere. A reader's failure
// never reaches the caller: it reads as unreachable with no problem text.
//
// Track, ByOrigin and ReadAsync belong to the UI thread.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/base/Job.h"
#include "launcher/core/base/OffsetDateTime.h"
#include "launcher/core/base/UiInvoker.h"
#include "launcher/core/status/IServerStatus.h"
#include "launcher/core/status/ServerPanel.h"

namespace velkorand::launcher::core::status {

class ServerStatuses {
 public:
  using ReaderFactory = std::function<std::shared_ptr<IServerStatus>(const std::string& origin)>;
  using Clock = std::function<base::OffsetDateTime()>;

  struct Tracked {
    std::shared_ptr<IServerStatus> Reader;
    std::shared_ptr<ServerPanel> Panel;
    bool operator==(const Tracked&) const = default;
  };

  // No clock: the current local date and time (for the readings of failed reads).
  explicit ServerStatuses(ReaderFactory factory, Clock clock = {});

  // Follows exactly these origins (duplicates count once): a dropped origin's reader is disposed
  // and its entry removed; a new one gets a reader from the factory and an empty panel. Answers
  // whether anything was added or removed.
  bool Track(const std::vector<std::string>& origins);

  // Compared ordinally (case-sensitive).
  const std::map<std::string, Tracked>& ByOrigin() const noexcept { return byOrigin_; }

  // Reads every server tracked now, all at once; the job ends when every reading has been handed
  // to the invoker, which must outlive the job. A panel whose server is dropped meanwhile still
  // receives its reading.
  base::Job ReadAsync(base::UiInvoker& invoker);

 private:
  static void ReadAndShow(const Tracked& entry, base::UiInvoker& invoker, const Clock& clock);
  static StatusReading ReadOne(IServerStatus* reader, const Clock& clock);

  ReaderFactory factory_;
  Clock clock_;
  std::map<std::string, Tracked> byOrigin_;
};

}  // namespace velkorand::launcher::core::status
