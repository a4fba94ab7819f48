#pragma once
// The downloads server can't be reached, cut the download off too often, or answered what the
// launcher can't use. Carries the underlying failure (a transport failure, whose own cause may be a
// refused certificate) when there is one. Immutable, so it may be thrown across threads.
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace velkorand::launcher::core::updates {

class DownloadUnavailableException : public std::runtime_error {
 public:
  explicit DownloadUnavailableException(const std::string& message, std::exception_ptr cause = nullptr)
      : std::runtime_error(message), cause_(std::move(cause)) {}

  // The underlying error, or null.
  const std::exception_ptr& Cause() const noexcept { return cause_; }

  static constexpr const char* TypeName() noexcept { return "DownloadUnavailableException"; }

 private:
  std::exception_ptr cause_;
};

}  // namespace velkorand::launcher::core::updates
