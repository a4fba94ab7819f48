#include "launcher/core/instance/FocusListener.h"

#include "launcher/core/base/Cancelled.h"
#include "launcher/core/base/SocketWait.h"
#include "launcher/core/instance/FocusPipe.h"
#include "launcher/core/instance/LaunchFrame.h"
#include "launcher/core/instance/LaunchMessage.h"

namespace velkorand::launcher::core::instance {
namespace {

// One listening instance and the one connected to a client.
constexpr int PipeInstances = 2;

}  // namespace

std::unique_ptr<FocusListener> FocusListener::TryStart(const std::string& name, std::function<void()> onFocus,
                                                       std::chrono::milliseconds readTimeout, LogSink log) {
  return TryStart(name, std::move(onFocus), readTimeout, std::move(log), &FocusListener::TryCreate, DefaultTries);
}

std::unique_ptr<FocusListener> FocusListener::TryStart(const std::string& name, std::function<void()> onFocus,
                                                       std::chrono::milliseconds readTimeout, LogSink log,
                                                       PipeFactory factory, int tries) {
  std::unique_ptr<NamedPipeServer> first = factory(name);
  if (!first) return nullptr;
  if (!log) log = [](std::string_view) {};
  std::unique_ptr<FocusListener> listener(
      new FocusListener(name, std::move(onFocus), std::move(factory), std::move(log), tries, readTimeout));
  FocusListener* self = listener.get();
  // A job's body must be copyable; the first instance travels in a shared holder.
  auto holder = std::make_shared<std::unique_ptr<NamedPipeServer>>(std::move(first));
  // The destructor waits for this job, so the loop never outlives the listener.
  listener->loop_ = base::Job::Start("focus listener", [self, holder] { self->Run(std::move(*holder)); });
  return listener;
}

std::unique_ptr<NamedPipeServer> FocusListener::TryCreate(const std::string& name) {
  try {
    return NamedPipeServer::CreateAt(FocusPipe::FocusSocketPath(name, FocusPipe::LogToStandardError), name,
                                     PipeInstances, FocusPipe::LogToStandardError);
  } catch (...) {
    return nullptr;
  }
}

FocusListener::FocusListener(std::string name, std::function<void()> onFocus, PipeFactory factory, LogSink log,
                             int tries, std::chrono::milliseconds readTimeout)
    : name_(std::move(name)),
      onFocus_(std::move(onFocus)),
      factory_(std::move(factory)),
      log_(std::move(log)),
      tries_(tries),
      readTimeout_(readTimeout) {}

FocusListener::~FocusListener() {
  Dispose();
  try {
    loop_.Wait();
  } catch (...) {
    // Already reported as a fault of the listener's job.
  }
}

void FocusListener::Run(std::unique_ptr<NamedPipeServer> current) {
  const std::stop_token stop = stop_.get_token();
  while (current) {
    try {
      current->WaitForConnection(stop);
    } catch (...) {
      if (stop.stop_requested() || !PauseBeforeRetry()) return;
      std::unique_ptr<NamedPipeServer> remade = Recreate();
      current = std::move(remade);
      continue;
    }
    // The next instance listens before this client is served, so a second start that comes
    // meanwhile waits in the queue instead of finding no pipe.
    std::unique_ptr<NamedPipeServer> next = Recreate();
    try {
      if (IsFocus(*current)) onFocus_();
    } catch (...) {
      // A client that sends garbage or nothing, or a callback that fails, changes nothing.
    }
    current.reset();
    if (stop.stop_requested()) return;
    current = std::move(next);
  }
}

bool FocusListener::PauseBeforeRetry() {
  try {
    base::SocketWait::Pause(RetryPause, stop_.get_token());
    return true;
  } catch (...) {
    return false;
  }
}

std::unique_ptr<NamedPipeServer> FocusListener::Recreate() {
  const std::stop_token stop = stop_.get_token();
  for (int attempt = 0; attempt < tries_; ++attempt) {
    if (attempt > 0 && !PauseBeforeRetry()) return nullptr;
    if (stop.stop_requested()) return nullptr;
    std::unique_ptr<NamedPipeServer> server;
    try {
      server = factory_(name_);
    } catch (...) {
    }
    if (server) return server;
  }
  log_("[LAUNCHER] the focus pipe couldn't be made again after " + std::to_string(tries_) +
       " tries: a second start can't bring this window forward");
  return nullptr;
}

bool FocusListener::IsFocus(NamedPipeServer& server) {
  server.SetDeadline(std::chrono::steady_clock::now() + readTimeout_);
  const std::optional<std::vector<std::uint8_t>> body = LaunchFrame::ReadAsync(server, stop_.get_token());
  return body && LaunchMessage::TypeOf(*body) == "focus";
}

}  // namespace velkorand::launcher::core::instance
