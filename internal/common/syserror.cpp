#include "internal/common/syserror.h"

#include <cstring>

namespace framehold::common {

std::string ErrnoText(int err) {
  char buf[256];
  // The GNU strerror_r returns a pointer to the text, which may or may not
  // be buf.
  return strerror_r(err, buf, sizeof buf);
}

Error SysError(std::string_view op, std::string_view path, int err) {
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += ErrnoText(err);
  return Error(std::move(text));
}

}  // namespace framehold::common
