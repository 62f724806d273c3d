#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvale::os {

// A failure as the text that reaches the page or standard error.
struct Error {
  std::string text;
};

// A value or the text of the failure that prevented it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  // The failure of a result of another type, passed on as it is: `if (!x) return x;`.
  template <class U>
  requires(!std::is_same_v<U, T>) Result(const Result<U>& failed)
      : v_(std::in_place_index<1>, Error{failed.error()}) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Error> v_;
};

// Success without a value, or the failure's text.
using Status = Result<std::monostate>;
inline Status ok_status() { return Status(std::monostate{}); }

}  // namespace corvale::os
