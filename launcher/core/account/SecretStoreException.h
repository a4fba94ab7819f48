#pragma once
// A secret that could not be stored or deleted. The message is a whole user sentence that names
// the failure by a status number or an error type, never by a library's own wording. When a
// lower-level error caused it, that error is kept as the nested exception (Inner()).
#include <exception>
#include <stdexcept>
#include <string>

namespace velkorand::launcher::core::account {

class SecretStoreException : public std::runtime_error {
 public:
  explicit SecretStoreException(const std::string& message, std::exception_ptr inner = nullptr)
      : std::runtime_error(message), inner_(std::move(inner)) {}

  static constexpr const char* TypeName() { return "SecretStoreException"; }
  // The error that caused this one, or null.
  const std::exception_ptr& Inner() const noexcept { return inner_; }

 private:
  std::exception_ptr inner_;
};

}  // namespace velkorand::launcher::core::account
