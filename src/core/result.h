#pragma once
// Errors as values: a failing operation carries the sentence the user reads and
// the HTTP status the bridge answers with.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace mavo {

// What the user reads when something failed that no sentence was written for
// (an exception stopped at the command edge).
inline constexpr const char* kInternalError = "Something went wrong inside Mavo. Please try again.";

struct Error {
  int status = 500;
  std::string message;  // one plain sentence meant for the user
};

inline Error fail(std::string message, int status = 500) { return Error{status, std::move(message)}; }

template <class T>
class Result {
 public:
  Result(T value) : m_v(std::move(value)) {}
  Result(Error error) : m_v(std::move(error)) {}

  bool ok() const { return m_v.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(m_v); }
  const T& value() const { return std::get<0>(m_v); }
  T* operator->() { return &value(); }
  T& operator*() { return value(); }
  const Error& error() const { return std::get<1>(m_v); }

 private:
  std::variant<T, Error> m_v;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error error) : m_error(std::move(error)) {}
  bool ok() const { return !m_error; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *m_error; }

 private:
  std::optional<Error> m_error;
};

}  // namespace mavo
