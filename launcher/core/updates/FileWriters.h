#pragma once
// Writes the files of a build on a few threads at once (files are independent) while the run's
// thread hands their progress on in entry order: the reports of the file whose turn it is reach
// the caller as its chunks are written, and those of files written ahead wait for their turn, so
// the caller sees the reports a build of one file after the other would make.
//
// The file whose turn it is goes no further than its reports: its job hands a chunk's report over
// and waits until the caller has had it, so a stop the caller makes on a report holds the file at
// that chunk, as it would one file after the other. Files ahead write freely.
//
// Files are started in order, so the earliest unfinished file always has a thread: a file that
// waits for an earlier one (to read back a chunk that file holds) never waits in vain. Follow is
// for one thread, the run's; WaitFor may be called from the jobs. Once a job fails no further
// file is started. Destroying the writers stops the jobs under way and joins their threads.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace velkorand::launcher::core::updates {

class FileWriters {
 public:
  // One chunk appended to a file.
  struct Written {
    std::int64_t Bytes = 0;
    bool Fetched = false;

    bool operator==(const Written&) const = default;
  };
  using Report = std::function<void(const Written& written)>;
  // Writes file `file`, reporting each chunk once it is written; throws what stops it.
  using Job = std::function<void(std::size_t file, const Report& report, std::stop_token stop)>;

  // Starts at once. `stop` (and destroying) ends the jobs under way at their next chunk.
  FileWriters(std::size_t files, int threads, Job job, std::stop_token stop);
  ~FileWriters();
  FileWriters(const FileWriters&) = delete;
  FileWriters& operator=(const FileWriters&) = delete;

  // Hands the reports of `file` to `each` on the calling thread as they come, until the file is
  // written; rethrows the job's failure. base::Cancelled once `stop` fires, checked before each
  // report.
  void Follow(std::size_t file, const Report& each, std::stop_token stop);
  // Waits until the job of `file` ended: whether it wrote the file. False once stopped.
  bool WaitFor(std::size_t file);

 private:
  struct File {
    std::vector<Written> pending;
    std::size_t reported = 0;  // reports made by the job
    std::size_t handed = 0;    // reports the caller has had
    bool ended = false;
    std::exception_ptr failure;
  };

  void Work(std::stop_token own);

  Job job_;
  std::stop_source stopSource_;
  std::stop_callback<std::function<void()>> forward_;

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<File> files_;
  std::size_t next_ = 0;
  std::size_t followed_ = static_cast<std::size_t>(-1);  // the file whose turn it is, while followed
  bool failed_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace velkorand::launcher::core::updates
