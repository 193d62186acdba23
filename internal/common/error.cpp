#include "internal/common/error.h"

namespace framehold::common {

Error::Error(std::string text, std::string code) : text_(std::move(text)), code_(std::move(code)) {}

Error::Error(std::string text, std::string code, Error cause)
    : text_(std::move(text)),
      code_(std::move(code)),
      cause_(std::make_shared<const Error>(std::move(cause))) {}

Error Error::Wrap(std::string_view prefix, Error cause) {
  Error e;
  e.text_.reserve(prefix.size() + cause.text_.size());
  e.text_.append(prefix);
  e.text_.append(cause.text_);
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

bool Error::Has(std::string_view code) const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (!e->code_.empty() && e->code_ == code) return true;
  }
  return false;
}

}  // namespace framehold::common
