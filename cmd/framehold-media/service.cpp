#include "cmd/framehold-media/service.h"

#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "cmd/framehold-media/pages.h"
#include "internal/common/log.h"
#include "internal/common/text.h"

namespace framehold::media {
namespace {

// Members keep the order in which a reader expects them.
using OrderedJson = nlohmann::ordered_json;

constexpr std::size_t kMaxFilename = 255;
constexpr std::size_t kMaxGameName = 1024;

void SendJson(httplib::Response& res, int status, const OrderedJson& body) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace),
                  "application/json");
}

void SendMessage(httplib::Response& res, int status, std::string_view message) {
  SendJson(res, status, {{"message", message}});
}

// Inside a quoted header parameter a backslash escapes the next character;
// the multipart parser hands the name over still escaped.
std::string UnquoteFilename(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out.push_back(s[i]);
  }
  return out;
}

bool IsLabelID(std::string_view s) {
  return s.size() == 16 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string FieldValue(const httplib::Request& req, const char* name) {
  auto it = req.files.find(name);
  return it == req.files.end() ? std::string() : it->second.content;
}

// The value of a header that appears exactly once, all its bytes (httplib's
// get_header_value would stop at a NUL, so "key\0anything" would pass for
// "key").
std::optional<std::string> OneHeader(const httplib::Request& req, const char* name) {
  auto [first, last] = req.headers.equal_range(name);
  if (first == last || std::next(first) != last) return std::nullopt;
  return first->second;
}

// Repeating one Content-Length value is allowed; two different ones are not.
bool OneContentLength(const httplib::Request& req) {
  auto [first, last] = req.headers.equal_range("Content-Length");
  for (auto it = first; it != last; ++it) {
    if (it->second != first->second) return false;
  }
  return true;
}

// A request path goes into the log; control characters in it would forge
// log lines, so such a path is logged quoted.
std::string LoggablePath(const std::string& path) {
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || c == ' ' || c == '"') return common::Quote(path);
  }
  return path;
}

// The message of a reply that httplib itself rejected (malformed request,
// unknown path, body too large).
std::string_view StatusText(int status) {
  switch (status) {
    case 400:
      return "malformed request";
    case 404:
      return "not found";
    case 405:
      return "method not allowed";
    case 413:
      return "request too large";
    case 414:
      return "request URI too long";
    default:
      return status >= 500 ? "internal error" : "request refused";
  }
}

OrderedJson ResultJson(const Entry& e) {
  return {{"id", e.id},
          {"filename", e.filename},
          {"mime_type", e.mimeType},
          {"media_type", e.mediaType},
          {"size_bytes", e.sizeBytes},
          {"created_at", e.createdAt}};
}

}  // namespace

Service::Service(const Options& options, std::unique_ptr<Store> store)
    : options_(options), store_(std::move(store)), keys_(options.apiKey) {}

void Service::Install(httplib::Server& srv) {
  // The credential check runs before any body is read, so an unknown client
  // cannot make the service buffer an upload.
  auto authorized = [this](const httplib::Request& req, httplib::Response& res) {
    if (!OneContentLength(req)) {
      // Two lengths make two readings of where the body ends.
      res.set_header("Connection", "close");
      SendMessage(res, 400, "conflicting Content-Length headers");
      return false;
    }
    const bool api = req.path.starts_with("/v1/");
    if (auto header = OneHeader(req, "Authorization");
        header && (api ? keys_.ApiKey(*header) : keys_.ApiKeyOrBasic(*header))) {
      return true;
    }
    if (!api)
      res.set_header("WWW-Authenticate", "Basic realm=\"framehold-media\", charset=\"UTF-8\"");
    res.set_header("Connection", "close");
    SendMessage(res, 401, "invalid API key");
    return false;
  };
  srv.set_pre_routing_handler([authorized](const httplib::Request& req, httplib::Response& res) {
    return authorized(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                : httplib::Server::HandlerResponse::Handled;
  });
  srv.set_expect_100_continue_handler(
      [authorized](const httplib::Request& req, httplib::Response& res) {
        return authorized(req, res) ? 100 : res.status;
      });
  srv.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) SendMessage(res, res.status, StatusText(res.status));
  });
  srv.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    common::Log(req.method + " " + LoggablePath(req.path) + " " + std::to_string(res.status) + " " +
                std::to_string(res.body.size()));
  });

  srv.Post("/v1/media", [this](const httplib::Request& req, httplib::Response& res) {
    if (!req.is_multipart_form_data()) {
      return SendMessage(res, 400, "expected a multipart/form-data body");
    }
    auto file = req.files.find("file");
    if (file == req.files.end() || file->second.filename.empty()) {
      return SendMessage(res, 400, "missing file part");
    }
    NewMedia media;
    media.content = file->second.content;
    media.filename = UnquoteFilename(file->second.filename);
    media.gameName = FieldValue(req, "game_name");
    media.gameLabelID = FieldValue(req, "game_label_id");
    const std::string capturedAt = FieldValue(req, "captured_at");
    if (media.content.empty()) return SendMessage(res, 400, "empty file");
    if (media.filename.size() > kMaxFilename) return SendMessage(res, 400, "file name too long");
    if (media.gameName.size() > kMaxGameName) return SendMessage(res, 400, "game name too long");
    if (!media.gameLabelID.empty() && !IsLabelID(media.gameLabelID)) {
      return SendMessage(res, 400, "invalid game_label_id");
    }
    if (!capturedAt.empty()) {
      auto t = common::ParseRfc3339(capturedAt);
      if (!t) return SendMessage(res, 400, "invalid captured_at");
      media.capturedAt = *t;
    }
    auto entry = store_->Add(media);
    if (!entry) {
      if (entry.error().Has(kCodeLimit)) return SendMessage(res, 413, entry.error().Text());
      common::Log("store upload: " + entry.error().Text());
      return SendMessage(res, 500, "cannot store the file");
    }
    SendJson(res, 201, ResultJson(*entry));
  });

  srv.Get("/v1/media/hashes", [this](const httplib::Request&, httplib::Response& res) {
    std::set<std::string> hashes;
    for (const Entry& e : store_->Entries()) hashes.insert(e.sha256);
    SendJson(res, 200, {{"hashes", hashes}});
  });

  srv.Get("/v1/storage/usage", [this](const httplib::Request&, httplib::Response& res) {
    SendJson(res, 200,
             {{"used", store_->Used()},
              {"limit", store_->Limit()},
              {"tier", options_.tier},
              {"allow_video", options_.allowVideo}});
  });

  srv.Get("/",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/gallery"); });
  srv.Get("/gallery", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(GalleryPage(store_->Entries()), "text/html; charset=utf-8");
  });
  srv.Get("/billing", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        BillingPage(store_->Used(), store_->Limit(), options_.tier, options_.allowVideo),
        "text/html; charset=utf-8");
  });
  // Stored files by id only: the id is looked up in the index, and the path
  // comes from the index, never from the request.
  srv.Get(R"(/media/([0-9a-f]{32}))", [this](const httplib::Request& req, httplib::Response& res) {
    auto entry = store_->Find(req.matches[1].str());
    if (!entry) return SendMessage(res, 404, "no such media");
    std::ifstream in(store_->PathOf(*entry), std::ios::binary);
    if (!in) return SendMessage(res, 404, "no such media");
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.set_content(std::move(data), entry->mimeType);
  });
}

}  // namespace framehold::media
