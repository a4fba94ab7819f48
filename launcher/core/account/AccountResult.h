#pragma once
// The outcome of one account-service call: ok with the answer and its status, refused with the
// service's word and detail, or unreachable with a user sentence. Expected failures travel as
// these values, never as exceptions. A result is a plain value: copies may go to any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace velkorand::launcher::core::account {

enum class AccountResultKind : std::int32_t {
  Ok = 0,
  Refused = 1,
  Unreachable = 2,
};

template <class T>
struct AccountResult {
  AccountResultKind Kind = AccountResultKind::Unreachable;
  std::optional<T> Value;  // set only for Ok
  std::int32_t Status = 0;  // the HTTP status; 0 when no answer arrived
  std::string Word;         // Refused only
  std::string Detail;       // Refused only, already cleaned
  std::string Message;      // Unreachable only: a whole user sentence
  // The answer's Date header; none when no answer arrived or it carried none.
  std::optional<std::chrono::system_clock::time_point> ServerDate;

  static AccountResult Ok(T value, std::int32_t status) {
    AccountResult result;
    result.Kind = AccountResultKind::Ok;
    result.Value = std::move(value);
    result.Status = status;
    return result;
  }

  static AccountResult Refused(std::int32_t status, std::string word, std::string detail) {
    AccountResult result;
    result.Kind = AccountResultKind::Refused;
    result.Status = status;
    result.Word = std::move(word);
    result.Detail = std::move(detail);
    return result;
  }

  static AccountResult Unreachable(std::int32_t status, std::string message) {
    AccountResult result;
    result.Kind = AccountResultKind::Unreachable;
    result.Status = status;
    result.Message = std::move(message);
    return result;
  }

  bool IsOk() const noexcept { return Kind == AccountResultKind::Ok; }

  // The same outcome over another value type; the function is called only when there is a value.
  template <class F>
  auto Map(F&& function) const -> AccountResult<std::decay_t<std::invoke_result_t<F, const T&>>> {
    AccountResult<std::decay_t<std::invoke_result_t<F, const T&>>> mapped;
    mapped.Kind = Kind;
    if (Value) mapped.Value = std::forward<F>(function)(*Value);
    mapped.Status = Status;
    mapped.Word = Word;
    mapped.Detail = Detail;
    mapped.Message = Message;
    mapped.ServerDate = ServerDate;
    return mapped;
  }

  bool operator==(const AccountResult&) const = default;
};

}  // namespace velkorand::launcher::core::account
