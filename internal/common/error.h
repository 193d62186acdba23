// Error values shared by every module: a text, an optional machine-readable
// code, and the error it wraps. Nothing in Framehold throws across a module
// boundary; operations return Result<T> instead.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace framehold::common {

class Error {
 public:
  Error() = default;
  explicit Error(std::string text, std::string code = {});
  // With a code of its own and a cause that carries another.
  Error(std::string text, std::string code, Error cause);

  // Wrap returns prefix + cause.Text(), keeping the cause reachable so that
  // callers can still ask Has() for a code anywhere in the chain.
  static Error Wrap(std::string_view prefix, Error cause);

  const std::string& Text() const { return text_; }
  const std::string& Code() const { return code_; }
  const Error* Cause() const { return cause_.get(); }

  // True when this error or any error it wraps carries the code.
  bool Has(std::string_view code) const;

 private:
  std::string text_;
  std::string code_;
  std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = std::expected<T, Error>;

// Status is the result of an operation that yields nothing but success.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text, std::string code = {}) {
  return std::unexpected(Error(std::move(text), std::move(code)));
}

inline std::unexpected<Error> Fail(Error err) { return std::unexpected(std::move(err)); }

inline std::unexpected<Error> Wrapped(std::string_view prefix, Error cause) {
  return std::unexpected(Error::Wrap(prefix, std::move(cause)));
}

}  // namespace framehold::common
