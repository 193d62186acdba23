// The multipart/form-data body of an upload, written into one buffer so that
// its exact length is known before the request starts.
#pragma once

#include <string>
#include <string_view>

#include "internal/common/error.h"

namespace framehold::api {

// A fresh boundary: 30 bytes from the kernel's secure random source as 60
// lower-case hex digits. Hex needs no quoting in the Content-Type value.
common::Result<std::string> NewBoundary();

// Writes one form in the order the service expects: the file part first,
// then text fields, then the closing delimiter. The file part's content is
// appended by the caller straight into Buffer(), so a file is read into the
// body without an intermediate copy.
class MultipartWriter {
 public:
  explicit MultipartWriter(std::string boundary);

  // Opens the file part. Backslash and double quote in the file name are
  // escaped; the part is always application/octet-stream.
  void BeginFile(std::string_view field, std::string_view filename);
  // The body so far; content of the open file part is appended to it.
  std::string& Buffer() { return body_; }
  void AddField(std::string_view name, std::string_view value);
  // Appends the closing delimiter and hands over the finished body.
  std::string Close();

  // "multipart/form-data; boundary=" followed by the boundary.
  std::string ContentType() const;
  const std::string& Boundary() const { return boundary_; }

 private:
  void Delimiter();

  std::string boundary_;
  std::string body_;
  bool first_part_ = true;
};

}  // namespace framehold::api
