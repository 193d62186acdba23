/*
 * Assembles a form body in one growing string, its parts separated by a random boundary. The order
 * of calls matters: BeginFile, then the content through Buffer(), then AddField for each text
 * field, and Close once at the end.
 */
#include "internal/api/multipart.h"

#include <sys/random.h>

#include <cerrno>

#include "internal/common/syserror.h"
#include "internal/common/text.h"

namespace framehold::api {
namespace {

void AppendEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
}

}  // namespace

// Straight from the kernel: OpenSSL's generator would keep state on the
// calling thread, and uploads run on threads that may still be ending when
// the process exits.
common::Result<std::string> NewBoundary() {
  unsigned char raw[30];
  ssize_t got;
  do {
    // A signal can interrupt the call before any byte is delivered, hence the retry on EINTR.
    got = ::getrandom(raw, sizeof raw, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof raw)) {
    return common::Fail("random boundary: " +
                        (got < 0 ? common::ErrnoText(errno) : std::string("short read")));
  }
  return common::Hex(raw);
}

MultipartWriter::MultipartWriter(std::string boundary) : boundary_(std::move(boundary)) {}

void MultipartWriter::Delimiter() {
  // This line break belongs to the delimiter, not to the preceding content, so file bytes arrive
  // unchanged and the first part needs none.
  if (!first_part_) body_.append("\r\n");
  first_part_ = false;
  body_.append("--").append(boundary_).append("\r\n");
}

void MultipartWriter::BeginFile(std::string_view field, std::string_view filename) {
  Delimiter();
  body_.append("Content-Disposition: form-data; name=\"");
  AppendEscaped(body_, field);
  body_.append("\"; filename=\"");
  AppendEscaped(body_, filename);
  body_.append("\"\r\nContent-Type: application/octet-stream\r\n\r\n");
}

void MultipartWriter::AddField(std::string_view name, std::string_view value) {
  Delimiter();
  body_.append("Content-Disposition: form-data; name=\"");
  AppendEscaped(body_, name);
  body_.append("\"\r\n\r\n").append(value);
}

std::string MultipartWriter::Close() {
  body_.append("\r\n--").append(boundary_).append("--\r\n");
  // Moves the buffer out, so no part may be added afterwards; ContentType() still works because
  // boundary_ is untouched.
  return std::move(body_);
}

std::string MultipartWriter::ContentType() const {
  return "multipart/form-data; boundary=" + boundary_;
}

}  // namespace framehold::api
