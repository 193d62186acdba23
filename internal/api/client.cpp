/*
 * Turns each call into one HTTP exchange and its reply into a typed result or an error. The three
 * public upload calls differ only in where the bytes, the file name and the game label come from;
 * all end in the private upload, which builds a multipart form in memory and posts it. The two
 * queries send a GET and share the same status check and decoding step. ServerStatus and
 * MaybeStored work on the errors afterwards, reading back the text that ServerError wrote.
 */
#include "internal/api/client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/api/decode.h"
#include "internal/api/label.h"
#include "internal/api/multipart.h"
#include "internal/api/transport.h"
#include "internal/common/fd.h"
#include "internal/common/syserror.h"
#include "internal/common/text.h"

namespace framehold::api {
namespace {

// The message is outside text on its way to a terminal, the log and the
// page: cut to a sane length, with control and bidi characters made visible.
common::Error ServerError(long status, std::string_view body) {
  // ServerStatus parses this wording back, so the prefix and the number after it must change in
  // both places together. Status 503 gives "server error 503: " and then the message.
  return common::Error(
      "server error " + std::to_string(status) + ": " + common::OutsideText(ErrorMessage(body)),
      std::string(kCodeServer));
}

// A body that broke off before its value was complete fails with the reason
// it broke off, as a reader of the stream would see it.
template <typename T, typename Decode>
common::Result<T> DecodeReply(const Reply& reply, Decode decode) {
  // A read error alone does not fail the reply: if the connection broke after the JSON value was
  // complete, the body is still decoded.
  if (reply.readError && !reply.valueComplete) return common::Fail(*reply.readError);
  return decode(reply.body);
}

}  // namespace

// Request paths are appended to baseURL as they stand, so a base ending in a slash gives two
// slashes in a row.
Client::Client(std::string baseURL, std::string apiKey)
    : baseURL_(std::move(baseURL)), apiKey_(std::move(apiKey)) {}

Client New(std::string baseURL, std::string apiKey) {
  return Client(std::move(baseURL), std::move(apiKey));
}

common::Result<UploadResult> Client::upload(const ContentReader& content, std::size_t sizeHint,
                                            std::string_view filename, std::string_view gameName,
                                            std::string_view labelID,
                                            std::optional<common::ZonedTime> capturedAt) const {
  auto boundary = NewBoundary();
  if (!boundary) return common::Fail(boundary.error());
  MultipartWriter form(std::move(*boundary));
  // The extra 1024 bytes leave room for part headers and fields. This is only a reservation;
  // larger content still fits, at the cost of a reallocation.
  form.Buffer().reserve(sizeHint + 1024);
  form.BeginFile("file", filename);
  // The reader writes straight into the form's buffer, which already holds the file part's header,
  // so it must append and never assign. It has to run before the next AddField.
  if (auto st = content(form.Buffer()); !st) return common::Fail(st.error());
  // A name wins over a label, and at most one of them is sent; with both empty the form carries
  // neither.
  if (!gameName.empty()) {
    form.AddField("game_name", gameName);
  } else if (!labelID.empty()) {
    form.AddField("game_label_id", labelID);
  }
  if (capturedAt) form.AddField("captured_at", common::Rfc3339(*capturedAt));
  const std::string contentType = form.ContentType();
  const std::string body = form.Close();

  auto reply = Exchange({.method = "POST",
                         .url = baseURL_ + "/v1/media",
                         .apiKey = apiKey_,
                         .contentType = contentType,
                         .body = body});
  if (!reply) {
    // A URL error goes back without the "upload: " prefix.
    if (reply.error().Has(kCodeURL)) return common::Fail(reply.error());
    return common::Wrapped("upload: ", reply.error());
  }
  if (reply->status != 200 && reply->status != 201)
    return common::Fail(ServerError(reply->status, reply->body));
  auto result = DecodeReply<UploadResult>(*reply, DecodeUploadResult);
  if (!result) return common::Wrapped("decode response: ", result.error());
  return result;
}

// There is no path here to derive a label from, so an empty gameName sends no game field.
common::Result<UploadResult> Client::Upload(std::span<const std::uint8_t> content,
                                            std::string_view filename, std::string_view gameName,
                                            std::optional<common::ZonedTime> capturedAt) const {
  auto copy = [content](std::string& out) -> common::Status {
    out.append(reinterpret_cast<const char*>(content.data()), content.size());
    return {};
  };
  return upload(copy, content.size(), filename, gameName, {}, capturedAt);
}

common::Result<UploadResult> Client::UploadFile(const std::string& filePath,
                                                std::string_view gameName,
                                                std::optional<common::ZonedTime> capturedAt) const {
  common::Fd file(::open(filePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) {
    return common::Wrapped("open file: ", common::SysError("open", filePath, errno));
  }
  struct stat st {};
  // Only a hint: a failed fstat or a size of zero gives 0, and the loop below reads to end of file
  // whatever the size said.
  const std::size_t sizeHint =
      ::fstat(file.Get(), &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  auto read = [&](std::string& out) -> common::Status {
    char buf[1 << 16];
    for (;;) {
      const ssize_t n = ::read(file.Get(), buf, sizeof buf);
      if (n == 0) return {};
      if (n < 0) {
        // A signal interrupted the call before any byte was read, so repeating it loses nothing.
        if (errno == EINTR) continue;
        return common::Fail(common::SysError("read", filePath, errno));
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
  };
  const std::string filename = BaseName(filePath);
  if (!gameName.empty()) return upload(read, sizeHint, filename, gameName, {}, capturedAt);
  return upload(read, sizeHint, filename, {}, gameLabelID(filePath), capturedAt);
}

// filePath is not opened; it supplies only the file name and, without a gameName, the label.
common::Result<UploadResult> Client::UploadRead(const std::string& filePath,
                                                std::span<const std::uint8_t> content,
                                                std::string_view gameName,
                                                std::optional<common::ZonedTime> capturedAt) const {
  auto copy = [content](std::string& out) -> common::Status {
    out.append(reinterpret_cast<const char*>(content.data()), content.size());
    return {};
  };
  const std::string filename = BaseName(filePath);
  if (!gameName.empty()) return upload(copy, content.size(), filename, gameName, {}, capturedAt);
  return upload(copy, content.size(), filename, {}, gameLabelID(filePath), capturedAt);
}

// True when the error holds no server status and neither of the two codes, so the outcome is
// unknown. A 503 gives false.
bool MaybeStored(const common::Error& err) {
  return ServerStatus(err) == 0 && !err.Has(kCodeUnreached) && !err.Has(kCodeURL);
}

long ServerStatus(const common::Error& err) {
  constexpr std::string_view kPrefix = "server error ";
  // Walks the causes because callers may have wrapped the server's error.
  for (const common::Error* e = &err; e != nullptr; e = e->Cause()) {
    if (e->Code() != kCodeServer || !e->Text().starts_with(kPrefix)) continue;
    long status = 0;
    for (std::size_t i = kPrefix.size(); i < e->Text().size(); ++i) {
      const char c = e->Text()[i];
      if (c < '0' || c > '9') break;
      status = status * 10 + (c - '0');
      // Stops before a long run of digits can overflow; 1000 yields 0, the same as no status.
      if (status > 999) return 0;
    }
    return status;
  }
  return 0;
}

common::Result<UsageInfo> Client::GetUsage() const {
  auto reply =
      Exchange({.method = "GET", .url = baseURL_ + "/v1/storage/usage", .apiKey = apiKey_});
  if (!reply) return common::Fail(reply.error());
  if (reply->status != 200) return common::Fail(ServerError(reply->status, reply->body));
  return DecodeReply<UsageInfo>(*reply, DecodeUsageInfo);
}

common::Result<std::unordered_set<std::string>> Client::GetMediaHashes() const {
  auto reply = Exchange({.method = "GET", .url = baseURL_ + "/v1/media/hashes", .apiKey = apiKey_});
  if (!reply) return common::Fail(reply.error());
  if (reply->status != 200) return common::Fail(ServerError(reply->status, reply->body));
  auto list = DecodeReply<std::vector<std::string>>(*reply, DecodeHashList);
  if (!list) return common::Fail(list.error());
  std::unordered_set<std::string> set;
  set.reserve(list->size());
  // Duplicate hashes collapse into one entry; the strings can be moved because the list is local.
  for (auto& h : *list) set.insert(std::move(h));
  return set;
}

}  // namespace framehold::api
