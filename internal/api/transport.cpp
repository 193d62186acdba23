#include "internal/api/transport.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "internal/api/json_scan.h"
#include "internal/common/text.h"

namespace framehold::api {
namespace {

constexpr long kExchangeLimitSeconds = 300;

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, CurlDeleter>;
using UrlHandle = std::unique_ptr<CURLU, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, CurlDeleter>;

// libcurl's global state must be set up once, before any handle exists, and
// curl_global_init itself is not thread-safe.
bool GlobalInit() {
  static std::once_flag once;
  static CURLcode rc = CURLE_OK;
  std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return rc == CURLE_OK;
}

// A header value may carry tabs but no other control character: CR or LF
// would let the key end the header and smuggle in lines of its own.
bool ValidHeaderValue(std::string_view v) {
  for (char c : v) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
  }
  return true;
}

common::Error TransportError(std::string text) {
  return common::Error(std::move(text), std::string(kCodeTransport));
}

struct Transfer {
  CURL* handle = nullptr;
  std::size_t maxBody = 0;
  std::string body;
  FirstValueScanner scanner;
  bool headersDone = false;
  bool valueComplete = false;
  // Why OnBody ended the transfer, when it was not the end of the value.
  bool tooLarge = false;
  bool outOfMemory = false;
};

size_t OnHeader(char* data, size_t size, size_t n, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * n);
  if (line == "\r\n" || line == "\n") {
    // The blank line also ends interim (1xx) replies; only a final status
    // means the reply proper has begun.
    long status = 0;
    curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) t->headersDone = true;
  }
  return size * n;
}

// Called by libcurl, so nothing may throw out of it: every failure returns
// short, which ends the transfer, and is noted in the Transfer without
// allocating.
size_t OnBody(char* data, size_t size, size_t n, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view chunk(data, size * n);
  if (chunk.size() > t->maxBody - t->body.size()) {
    t->tooLarge = true;
    return 0;
  }
  try {
    t->body.append(chunk);
  } catch (...) {
    t->outOfMemory = true;
    return 0;
  }
  if (t->scanner.Feed(chunk)) {
    // The one value the client decodes is complete; returning short ends
    // the transfer so that nothing after it is read.
    t->valueComplete = true;
    return 0;
  }
  return size * n;
}

std::string CurlText(CURLcode rc, const char* detail) {
  return *detail != '\0' ? std::string(detail) : std::string(curl_easy_strerror(rc));
}

}  // namespace

common::Result<Reply> Exchange(const Request& req, std::size_t maxReply) {
  UrlHandle url(curl_url());
  if (!url) return common::Fail(TransportError("out of memory"));
  // Any scheme parses; one libcurl cannot speak fails later, as a transport
  // failure, like a connection that cannot be made.
  if (CURLUcode uc =
          curl_url_set(url.get(), CURLUPART_URL, req.url.c_str(), CURLU_NON_SUPPORT_SCHEME);
      uc != CURLUE_OK) {
    return common::Fail("parse " + common::Quote(req.url) + ": " + curl_url_strerror(uc),
                        std::string(kCodeURL));
  }
  if (!ValidHeaderValue(req.apiKey)) {
    // The text names the header, never the value: the value is the key.
    return common::Fail(TransportError(
        "invalid API key: the Authorization header value holds a control character"));
  }
  if (!GlobalInit()) return common::Fail(TransportError("libcurl global initialisation failed"));

  EasyHandle easy(curl_easy_init());
  if (!easy) return common::Fail(TransportError("libcurl: cannot create a handle"));
  CURL* h = easy.get();

  HeaderList headers;
  auto add = [&](const std::string& line) -> bool {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return false;
    (void)headers.release();
    headers.reset(next);
    return true;
  };
  bool ok = add("Authorization: ApiKey " + std::string(req.apiKey));
  if (req.method == "POST") {
    ok = ok && add("Content-Type: " + req.contentType);
    // An empty "Expect:" stops libcurl from waiting for 100-continue.
    ok = ok && add("Expect:");
  }
  if (!ok) return common::Fail(TransportError("out of memory"));

  Transfer t;
  t.handle = h;
  t.maxBody = maxReply;
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_CURLU, url.get());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT, kExchangeLimitSeconds);
  // Timers through signals do not mix with threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (req.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode rc = curl_easy_perform(h);
  Reply reply;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.valueComplete = t.valueComplete;
  reply.body = std::move(t.body);
  if (rc != CURLE_OK && !t.valueComplete) {
    common::Error err =
        TransportError(t.tooLarge      ? "reply exceeds " + std::to_string(maxReply) + " bytes"
                       : t.outOfMemory ? std::string("reply too large for the memory available")
                                       : CurlText(rc, errbuf));
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST ||
        rc == CURLE_COULDNT_RESOLVE_PROXY) {
      std::string text = err.Text();
      err = common::Error(text, std::string(kCodeTransport),
                          common::Error(text, std::string(kCodeUnreached)));
    }
    if (!t.headersDone) return common::Fail(std::move(err));
    reply.readError = std::move(err);
  }
  return reply;
}

}  // namespace framehold::api
