// The media service client against real HTTP on loopback: a raw-socket server
// records the exact request bytes and answers with canned replies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <thread>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "internal/api/client.h"
#include "internal/api/label.h"
#include "internal/api/transport.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pattern.h"

namespace {

using namespace framehold;
using testutil::Body;
using testutil::HeaderNames;
using testutil::HeaderValue;
using testutil::HttpReply;
using testutil::LoopbackServer;
using testutil::RequestLine;

// The span only points into s. Passing a temporary, as in Bytes("x"), works inside a call because
// the string lives until the full expression ends; a span stored in a variable would dangle.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The lambda owns a copy of the reply, so the responder outlives the argument it was made from and
// gives the same bytes for every request.
LoopbackServer::Responder Always(std::string reply) {
  return [reply](const std::string&) { return reply; };
}

// 2025-06-01T12:03:07Z.
constexpr std::int64_t kWhen = 1748779387;

// An unexpected content type gives an empty string, which then fails the 60-digit pattern check in
// the tests that make one.
std::string BoundaryOf(const std::string& request) {
  const std::string ct = HeaderValue(request, "content-type");
  const std::string prefix = "multipart/form-data; boundary=";
  return ct.starts_with(prefix) ? ct.substr(prefix.size()) : "";
}

// The body as the service expects it, written out by hand.
std::string ExpectedBody(const std::string& b, const std::string& quotedName,
                         const std::string& content,
                         const std::vector<std::pair<std::string, std::string>>& fields) {
  // The file part comes first and quotedName must already be escaped by the caller. Each later
  // delimiter brings its own leading CRLF, so none is added after the content itself: with no
  // fields the body ends in the content, then CRLF, "--", the boundary, "--" and CRLF.
  std::string s = "--" + b + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\"" +
                  quotedName + "\"\r\n" + "Content-Type: application/octet-stream\r\n\r\n" +
                  content;
  for (const auto& [name, value] : fields) {
    s += "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value;
  }
  return s + "\r\n--" + b + "--\r\n";
}

// A fresh directory under /tmp that is removed with its contents when the object goes out of
// scope, which includes the early return of a failed ASSERT.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/framehold-api-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  // Subfolders in name must exist already. The temporary stream closes at the end of its
  // statement, so the data is flushed before the path is handed back for another reader to open.
  std::string Write(const std::string& name, const std::string& data) const {
    const std::string p = path_ + "/" + name;
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }

 private:
  std::string path_;
};

// Content that looks like multipart framing, so a writer that scanned or
// transformed it would show.
const std::string kContent("\x89PNG\r\n\x1a\n\0\xff\r\n--x\r\n\"\\", 20);

// Checks the whole request of one upload: request line, header set, credentials and each body
// byte. The offset of 7200 seconds moves 12:03:07 UTC to 14:03:07+02:00, and the quote and
// backslash in the file name each gain a backslash.
TEST(Upload, RequestIsByteExact) {
  LoopbackServer srv(Always(HttpReply(201, R"({"id":"m1"})")));
  const auto client = api::New(srv.URL(), "key-123");
  auto r =
      client.Upload(Bytes(kContent), "a\"b\\c.png", "Half-Life 2", common::ZonedTime{kWhen, 7200});
  ASSERT_TRUE(r) << r.error().Text();

  // Asserted before the index below, which needs a recorded request; it also shows that the upload
  // took a single request.
  ASSERT_EQ(srv.Requests().size(), 1u);
  const std::string req = srv.Requests()[0];
  EXPECT_EQ(RequestLine(req), "POST /v1/media HTTP/1.1");
  // Nothing beyond Authorization and Content-Type, plus what libcurl adds:
  // no Expect, no chunked transfer.
  const auto names = HeaderNames(req);
  // Comparing as sets leaves out the order of the headers and repeats, so only the presence of a
  // name matters here.
  EXPECT_EQ(
      std::set<std::string>(names.begin(), names.end()),
      (std::set<std::string>{"host", "accept", "authorization", "content-type", "content-length"}));
  EXPECT_EQ(HeaderValue(req, "authorization"), "ApiKey key-123");
  const std::string b = BoundaryOf(req);
  // The boundary differs from run to run, so its shape is matched and the actual value is then fed
  // into the expected body.
  EXPECT_TRUE(testutil::Matches(b, "[0-9a-f]{60}")) << b;
  EXPECT_EQ(HeaderValue(req, "content-length"), std::to_string(Body(req).size()));
  EXPECT_EQ(Body(req), ExpectedBody(b, "a\\\"b\\\\c.png", kContent,
                                    {{"game_name", "Half-Life 2"},
                                     {"captured_at", "2025-06-01T14:03:07+02:00"}}));
}

TEST(Upload, LargeBodyGoesOutWithItsLengthAndNoExpectWait) {
  // libcurl would ask for 100-continue on large bodies by itself.
  LoopbackServer srv(Always(HttpReply(201, "{}")));
  // 3 MiB of one byte value. An empty game and no capture time mean that the file is the only
  // part, hence the empty field list in the body check below.
  const std::string content(3 * 1024 * 1024, '\x5a');
  ASSERT_TRUE(api::New(srv.URL(), "k").Upload(Bytes(content), "big.png", "", std::nullopt));
  const std::string req = srv.Requests().at(0);
  const auto names = HeaderNames(req);
  // The exact set rules out both an Expect header and Transfer-Encoding, and it requires a
  // Content-Length.
  EXPECT_EQ(
      std::set<std::string>(names.begin(), names.end()),
      (std::set<std::string>{"host", "accept", "authorization", "content-type", "content-length"}));
  EXPECT_EQ(Body(req), ExpectedBody(BoundaryOf(req), "big.png", content, {}));
}

// Hands the captured body to a Python script, so that the framing is judged by code that shares
// nothing with the writer or with ExpectedBody. The script prints JSON, which is then compared
// part by part.
TEST(Upload, IndependentMultipartParserReadsTheBody) {
  LoopbackServer srv(Always(HttpReply(201, "{}")));
  const auto client = api::New(srv.URL(), "k");
  ASSERT_TRUE(client.Upload(Bytes(kContent), "a\"b\\c.png", "Game", common::ZonedTime{kWhen, 0}));
  const std::string req = srv.Requests().at(0);

  TempDir dir;
  const std::string bodyPath = dir.Write("body", Body(req));
  // The script's path is a macro that expands to a string literal and joins its neighbours at
  // compile time. The content type goes along because the boundary is found only there; the single
  // quotes keep the shell from splitting it at the semicolon.
  const std::string cmd = "python3 '" FRAMEHOLD_MULTIPART_CHECK "' '" +
                          HeaderValue(req, "content-type") + "' '" + bodyPath + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  // Read to the end before pclose, which waits for the child: a child blocked on a full pipe would
  // not exit.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // pclose returns the wait status, so 0 means that the script ran and exited with success;
  // otherwise its output is shown.
  ASSERT_EQ(pclose(p), 0) << out;

  const auto j = nlohmann::json::parse(out);
  EXPECT_TRUE(j["multipart"].get<bool>());
  EXPECT_TRUE(j["defects"].empty()) << j["defects"].dump();
  // File, game name and capture time, in the order in which they were sent; the indexes below rely
  // on it.
  ASSERT_EQ(j["parts"].size(), 3u) << out;
  const auto& file = j["parts"][0];
  EXPECT_EQ(file["name"], "file");
  // The parser gives back the name without backslashes, so the escaping in the header is one that
  // a reader undoes.
  EXPECT_EQ(file["filename"], "a\"b\\c.png");
  EXPECT_EQ(file["content_type"], "application/octet-stream");
  // The content has bytes such as 0xff that are not valid JSON text, so both sides are compared in
  // hex.
  std::string hex;
  for (char ch : kContent) {
    // Where char is signed, 0x89 is -119 and its shift by four would give a negative index. As
    // unsigned it splits into 8 and 9, giving "89".
    const auto c = static_cast<unsigned char>(ch);
    static constexpr char kHex[] = "0123456789abcdef";
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  EXPECT_EQ(file["data_hex"], hex);
  EXPECT_EQ(j["parts"][1]["name"], "game_name");
  EXPECT_EQ(j["parts"][1]["data_hex"], "47616d65");  // "Game"
  EXPECT_EQ(j["parts"][2]["name"], "captured_at");
  // The script reports JSON null for a part without a file name, which is what marks it as a plain
  // form field.
  EXPECT_EQ(j["parts"][2]["filename"], nullptr);
}

// Each case makes one upload through the same client and server and compares the full body, so a
// field that should be absent is caught as well as one that is wrong.
TEST(Upload, GameFieldAndCaptureTimeVariants) {
  LoopbackServer srv(Always(HttpReply(200, "{}")));
  const auto client = api::New(srv.URL(), "k");
  TempDir dir;
  // The file needs a parent folder of its own, both for the base name check and because the label
  // is derived from the path.
  mkdir((dir.path() + "/shots").c_str(), 0755);
  const std::string file = dir.Write("shots/shot.png", "png!");

  // The calls capture client and file by reference and run later in the loop, so both must stay
  // alive until the loop is done.
  struct Case {
    const char* name;
    std::function<common::Result<api::UploadResult>()> call;
    std::string filename;
    std::string content;
    std::vector<std::pair<std::string, std::string>> fields;
  };
  const Case cases[] = {
      {"no game, time at offset zero",
       [&] {
         // Offset zero is written as "Z" and not as "+00:00".
         return client.Upload(Bytes("x"), "f.png", "", common::ZonedTime{kWhen, 0});
       },
       "f.png",
       "x",
       {{"captured_at", "2025-06-01T12:03:07Z"}}},
      {"no game, no time",
       [&] { return client.Upload(Bytes("x"), "f.png", "", std::nullopt); },
       "f.png",
       "x",
       {}},
      {"game, no time",
       [&] { return client.Upload(Bytes("x"), "f.png", "G", std::nullopt); },
       "f.png",
       "x",
       {{"game_name", "G"}}},
      {"file with game: game name only, base name announced",
       [&] {
         // -19800 seconds is minus five and a half hours: 12:03:07 UTC becomes 06:33:07-05:30. The
         // folder "shots" is left out of the announced name. Because a game is given, game_name is
         // sent and no game_label_id; the case after this one shows the reverse. Its expected
         // label comes from gameLabelID itself, so it checks that the full path is what gets
         // labelled, not what a label looks like.
         return client.UploadFile(file, "Portal", common::ZonedTime{kWhen, -19800});
       },
       "shot.png",
       "png!",
       {{"game_name", "Portal"}, {"captured_at", "2025-06-01T06:33:07-05:30"}}},
      {"file without game: label of its folder",
       [&] { return client.UploadFile(file, "", std::nullopt); },
       "shot.png",
       "png!",
       {{"game_label_id", api::gameLabelID(file)}}},
  };
  std::set<std::string> boundaries;
  // The server lives through all cases and each call returns before the next one starts, so
  // request i belongs to case i.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto r = cases[i].call();
    ASSERT_TRUE(r) << r.error().Text();
    const std::string req = srv.Requests().at(i);
    const std::string b = BoundaryOf(req);
    EXPECT_TRUE(testutil::Matches(b, "[0-9a-f]{60}")) << b;
    boundaries.insert(b);
    EXPECT_EQ(Body(req), ExpectedBody(b, cases[i].filename, cases[i].content, cases[i].fields));
  }
  // The set drops duplicates, so its size matches the number of cases only when no boundary was
  // used twice.
  EXPECT_EQ(boundaries.size(), std::size(cases)) << "every upload gets a fresh boundary";
}

// Maps a status and body to the result or error of an upload. Only 200 and 201 count as success;
// other statuses give a "server" error with the status and, if there is one, the message.
TEST(Upload, ReplyTable) {
  // A case with want set expects success and leaves error and code unused; without it, the error
  // text and its code are checked.
  struct Case {
    const char* name;
    std::string reply;
    std::optional<api::UploadResult> want;
    std::string error;  // exact text, or a prefix when it ends in "..."
    std::string code;
  };
  const std::string full =
      R"({"id":"m1","filename":"s.png","mime_type":"image/png","media_type":"image",)"
      R"("size_bytes":1234,"created_at":"2025-06-01T12:03:08Z"})";
  // The values go by position: id, file name, MIME type, media type, size, creation time. The
  // shorter initializers in the table follow the same order.
  const api::UploadResult fullWant{"m1",    "s.png", "image/png",
                                   "image", 1234,    "2025-06-01T12:03:08Z"};
  // A server error keeps the colon and space even when no message follows. A message counts only
  // if it is text under the exact lower-case key, whereas result members match in any letter case,
  // an exact match winning. Null leaves a member at its default. A size must be written as a plain
  // integer: 12.0 and 1e3 fail although they are whole. The least 64-bit value passes, while
  // 9223372036854775808, one above the greatest, fails.
  const Case cases[] = {
      {"201", HttpReply(201, full), fullWant, "", ""},
      {"200", HttpReply(200, full), fullWant, "", ""},
      {"202 is not success", HttpReply(202, R"({"message":"queued"})"), std::nullopt,
       "server error 202: queued", "server"},
      {"204 has no message", HttpReply(204, ""), std::nullopt, "server error 204: ", "server"},
      {"message beside other types", HttpReply(400, R"({"code":7,"message":"bad game","x":[1]})"),
       std::nullopt, "server error 400: bad game", "server"},
      {"message that is a number", HttpReply(401, R"({"message":401})"), std::nullopt,
       "server error 401: ", "server"},
      {"message key in other case", HttpReply(403, R"({"Message":"no"})"), std::nullopt,
       "server error 403: ", "server"},
      {"HTML error page", HttpReply(502, "<html><body>Bad Gateway</body></html>"), std::nullopt,
       "server error 502: ", "server"},
      {"plain text error", HttpReply(500, "internal error"), std::nullopt,
       "server error 500: ", "server"},
      {"empty error body", HttpReply(413, ""), std::nullopt, "server error 413: ", "server"},
      {"redirects are not followed", HttpReply(302, "", "Location: /elsewhere\r\n"), std::nullopt,
       "server error 302: ", "server"},
      {"extra members and other letter cases",
       HttpReply(201,
                 R"({"ID":"m2","Size_Bytes":5,"extra":{"a":[1,2]},"MIME_TYPE":"x/y","n":1.5})"),
       api::UploadResult{"m2", "", "x/y", "", 5, ""}, "", ""},
      {"exact key wins over case-insensitive one", HttpReply(201, R"({"ID":"a","id":"b"})"),
       api::UploadResult{"b", "", "", "", 0, ""}, "", ""},
      {"null", HttpReply(201, "null"), api::UploadResult{}, "", ""},
      {"null members", HttpReply(201, R"({"id":null,"size_bytes":null})"), api::UploadResult{}, "",
       ""},
      {"text after the value is ignored", HttpReply(201, R"( {"id":"a"} trailing <html>)"),
       api::UploadResult{"a", "", "", "", 0, ""}, "", ""},
      {"largest and smallest 64-bit integers",
       HttpReply(201, R"({"size_bytes":-9223372036854775808})"),
       api::UploadResult{"", "", "", "", INT64_MIN, ""}, "", ""},
      {"empty body", HttpReply(201, ""), std::nullopt, "decode response: ...", "decode"},
      {"size as text", HttpReply(201, R"({"size_bytes":"12"})"), std::nullopt,
       "decode response: ...", "decode"},
      {"size with fraction", HttpReply(201, R"({"size_bytes":12.0})"), std::nullopt,
       "decode response: ...", "decode"},
      {"size with exponent", HttpReply(201, R"({"size_bytes":1e3})"), std::nullopt,
       "decode response: ...", "decode"},
      {"size beyond 64 bits", HttpReply(201, R"({"size_bytes":9223372036854775808})"), std::nullopt,
       "decode response: ...", "decode"},
      {"text as number", HttpReply(201, R"({"id":5})"), std::nullopt, "decode response: ...",
       "decode"},
      {"text as boolean", HttpReply(201, R"({"id":true})"), std::nullopt, "decode response: ...",
       "decode"},
      {"text as object", HttpReply(201, R"({"id":{}})"), std::nullopt, "decode response: ...",
       "decode"},
      {"text as list", HttpReply(201, R"({"filename":["a"]})"), std::nullopt,
       "decode response: ...", "decode"},
      {"list body", HttpReply(201, "[]"), std::nullopt, "decode response: ...", "decode"},
      {"text body", HttpReply(201, R"("ok")"), std::nullopt, "decode response: ...", "decode"},
      {"malformed JSON", HttpReply(201, R"({"id":"a",})"), std::nullopt, "decode response: ...",
       "decode"},
      {"HTML with success status", HttpReply(200, "<html></html>"), std::nullopt,
       "decode response: ...", "decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server and client for each case, so no connection or recorded request carries over
    // from the one before.
    LoopbackServer srv(Always(c.reply));
    auto r = api::New(srv.URL(), "k").Upload(Bytes("x"), "f", "", std::nullopt);
    if (c.want) {
      ASSERT_TRUE(r) << r.error().Text();
      EXPECT_EQ(r->ID, c.want->ID);
      EXPECT_EQ(r->Filename, c.want->Filename);
      EXPECT_EQ(r->MimeType, c.want->MimeType);
      EXPECT_EQ(r->MediaType, c.want->MediaType);
      EXPECT_EQ(r->SizeBytes, c.want->SizeBytes);
      EXPECT_EQ(r->CreatedAt, c.want->CreatedAt);
      continue;
    }
    ASSERT_FALSE(r);
    // The three dots are cut off: "decode response: ..." requires the text to start with "decode
    // response: ". The size check then demands some detail after that prefix.
    if (c.error.ends_with("...")) {
      const std::string prefix = c.error.substr(0, c.error.size() - 3);
      EXPECT_TRUE(r.error().Text().starts_with(prefix)) << r.error().Text();
      EXPECT_GT(r.error().Text().size(), prefix.size());
    } else {
      EXPECT_EQ(r.error().Text(), c.error);
    }
    // The code is checked apart from the text, since callers can tell kinds of failure by it
    // without reading the message.
    EXPECT_TRUE(r.error().Has(c.code)) << r.error().Text();
  }
}

TEST(Queries, RequestsAndReplies) {
  // One responder serves both endpoints. The space at the end of the prefix closes the path, so a
  // longer path or an added query string would fall through to the hash reply and fail the usage
  // checks.
  LoopbackServer srv([](const std::string& req) {
    if (RequestLine(req).starts_with("GET /v1/storage/usage ")) {
      // "Used" and "LIMIT" show that names match in any letter case, and "x" that an unknown
      // member is passed over.
      return HttpReply(200, R"({"Used":10,"LIMIT":100,"tier":"pro","allow_video":true,"x":1})");
    }
    // The repeated "b" folds into one entry, and the second JSON value is not read, so "c" must
    // not turn up in the set.
    return HttpReply(200, R"({"hashes":["b","a","b"]} {"hashes":["c"]})");
  });
  const auto client = api::New(srv.URL(), "k");
  auto usage = client.GetUsage();
  ASSERT_TRUE(usage) << usage.error().Text();
  EXPECT_EQ(usage->Used, 10);
  EXPECT_EQ(usage->Limit, 100);
  EXPECT_EQ(usage->Tier, "pro");
  EXPECT_TRUE(usage->AllowVideo);
  auto hashes = client.GetMediaHashes();
  ASSERT_TRUE(hashes) << hashes.error().Text();
  EXPECT_EQ(*hashes, (std::unordered_set<std::string>{"a", "b"}));

  const auto reqs = srv.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(RequestLine(reqs[0]), "GET /v1/storage/usage HTTP/1.1");
  EXPECT_EQ(RequestLine(reqs[1]), "GET /v1/media/hashes HTTP/1.1");
  for (const auto& req : reqs) {
    const auto names = HeaderNames(req);
    // A query has no body, so neither Content-Type nor Content-Length may appear.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"host", "accept", "authorization"}));
    EXPECT_EQ(HeaderValue(req, "authorization"), "ApiKey k");
    EXPECT_EQ(Body(req), "");
  }
}

// The counterpart of the upload table for the two queries. They accept 200 alone, so a 201 that
// would do for an upload is an error here.
TEST(Queries, ReplyTable) {
  struct Case {
    const char* name;
    bool usage;  // else hashes
    std::string reply;
    std::string error;  // "" = success; a prefix when it ends in "..."
    std::string code;
    // Used only when a hash query succeeds: the expected number of entries.
    std::size_t hashes = 0;
  };
  // A missing or null hash list is an empty set and not an error, but a list with one entry of the
  // wrong type fails as a whole. Decoding errors start with "json: " for a wrong type and "parse
  // error" for bad syntax.
  const Case cases[] = {
      {"usage 201 is not success", true, HttpReply(201, R"({"used":1})"),
       "server error 201: ", "server"},
      {"hashes 201 is not success", false, HttpReply(201, R"({"hashes":[]})"),
       "server error 201: ", "server"},
      {"usage error message", true, HttpReply(401, R"({"message":"invalid API key"})"),
       "server error 401: invalid API key", "server"},
      {"usage null", true, HttpReply(200, "null"), "", ""},
      {"usage flag as text", true, HttpReply(200, R"({"allow_video":"yes"})"), "json: ...",
       "decode"},
      {"usage empty body", true, HttpReply(200, ""), "parse error...", "decode"},
      {"hashes missing", false, HttpReply(200, R"({"other":1})"), "", "", 0},
      {"hashes null", false, HttpReply(200, R"({"hashes":null})"), "", "", 0},
      {"hashes other case", false, HttpReply(200, R"({"HASHES":["a"]})"), "", "", 1},
      {"hash that is a number", false, HttpReply(200, R"({"hashes":["a",1]})"), "json: ...",
       "decode"},
      {"hashes as text", false, HttpReply(200, R"({"hashes":"a"})"), "json: ...", "decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer srv(Always(c.reply));
    const auto client = api::New(srv.URL(), "k");
    // The two queries return different result types, so each branch reduces its own to ok and err
    // and the checks after them are shared.
    common::Error err;
    bool ok;
    if (c.usage) {
      auto r = client.GetUsage();
      ok = r.has_value();
      if (!ok) err = r.error();
    } else {
      auto r = client.GetMediaHashes();
      ok = r.has_value();
      if (ok) {
        EXPECT_EQ(r->size(), c.hashes);
      } else {
        err = r.error();
      }
    }
    // An empty error text marks a success case; err then still has its default value.
    if (c.error.empty()) {
      EXPECT_TRUE(ok) << err.Text();
      continue;
    }
    ASSERT_FALSE(ok);
    // The queries return the reader's error alone, without a prefix.
    if (c.error.ends_with("...")) {
      EXPECT_TRUE(err.Text().starts_with(c.error.substr(0, c.error.size() - 3))) << err.Text();
    } else {
      EXPECT_EQ(err.Text(), c.error);
    }
    EXPECT_TRUE(err.Has(c.code)) << err.Text();
  }
}

TEST(Transport, FailuresAndTheirPrefixes) {
  // Nothing listens on port 1 of the loopback address.
  const auto client = api::New("http://127.0.0.1:1", "k");
  // The connection is refused, so no reply exists. Upload puts "upload: " in front of the failure
  // while the query returns it bare; the code is "transport" for both.
  auto up = client.Upload(Bytes("x"), "f", "", std::nullopt);
  ASSERT_FALSE(up);
  EXPECT_TRUE(up.error().Text().starts_with("upload: ")) << up.error().Text();
  EXPECT_TRUE(up.error().Has("transport"));
  auto usage = client.GetUsage();
  ASSERT_FALSE(usage);
  EXPECT_FALSE(usage.error().Text().starts_with("upload: "));
  EXPECT_TRUE(usage.error().Has("transport"));

  // A URL that does not parse is returned unchanged, by every operation.
  const auto bad = api::New("http://exa mple.com", "k");
  // The space in the host makes the URL invalid. New accepts it all the same, and the failure
  // appears only when an operation is called, with its own code "url".
  auto badUp = bad.Upload(Bytes("x"), "f", "", std::nullopt);
  ASSERT_FALSE(badUp);
  EXPECT_TRUE(badUp.error().Has("url"));
  EXPECT_FALSE(badUp.error().Text().starts_with("upload: ")) << badUp.error().Text();
  auto badHashes = bad.GetMediaHashes();
  ASSERT_FALSE(badHashes);
  EXPECT_TRUE(badHashes.error().Has("url"));
}

TEST(Transport, BodyThatBreaksOffFailsToDecode) {
  // The headers promise more than arrives before the connection closes.
  const std::string reply =
      "HTTP/1.1 201 Created\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"id\":\"ab";
  LoopbackServer srv(Always(reply));
  const auto client = api::New(srv.URL(), "k");
  // Nine of the promised 100 bytes arrive and the text value is still open. The message names the
  // stage that failed, decoding, while the code names the cause, the transport.
  auto up = client.Upload(Bytes("x"), "f", "", std::nullopt);
  ASSERT_FALSE(up);
  EXPECT_TRUE(up.error().Text().starts_with("decode response: ")) << up.error().Text();
  EXPECT_TRUE(up.error().Has("transport"));

  // A value that is complete before the break is enough.
  LoopbackServer whole(Always(
      "HTTP/1.1 201 Created\r\nContent-Length: 100\r\nConnection: close\r\n\r\n{\"id\":\"ab\"}"));
  // Here all 11 bytes of the object arrive. The value is closed, so the missing 89 bytes do not
  // turn the result into an error.
  auto ok = api::New(whole.URL(), "k").Upload(Bytes("x"), "f", "", std::nullopt);
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(ok->ID, "ab");
}

TEST(Transport, StopsReadingAfterTheFirstValue) {
  // The server sends one value, then promises more and holds the connection
  // open: the client must hang up rather than wait for the rest.
  LoopbackServer srv(
      Always("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"used\":7} and more to come"));
  // Set before the client connects, so that it is in force for the one reply under test.
  srv.HoldOpenAfterReply();
  auto usage = api::New(srv.URL(), "k").GetUsage();
  ASSERT_TRUE(usage) << usage.error().Text();
  EXPECT_EQ(usage->Used, 7);
  // The count shows that the client itself closed the connection; the correct value alone would
  // not prove that.
  EXPECT_EQ(srv.ClientHangUps(), 1);
}

// A reply may hold at most kMaxReplyBytes: a service that sends gigabytes
// before its value, or never stops, gets a clear error instead of growing the
// process until it aborts. The hash list of a large account still fits.
TEST(Transport, ReplySizeIsCapped) {
  // Built from the same constant that the client uses, so that the expected text follows a change
  // of the limit.
  const std::string limit = "reply exceeds " + std::to_string(api::kMaxReplyBytes) + " bytes";
  // An empty stream means that head is the whole reply; otherwise the reply has no natural end and
  // only the client can stop it.
  struct Case {
    const char* name;
    std::string head;    // sent first
    std::string stream;  // then sent again and again until the client hangs up
    bool upload;         // else GetUsage
    std::string error;
  };
  const std::string endless = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
  // One byte more than the limit, so the cap is passed before the value starts. This shows that
  // skipped blanks count towards it.
  const std::string blanks(api::kMaxReplyBytes + 1, ' ');
  // Blanks and unfinished text are both counted. Uploads put "decode response: " before the limit
  // error and usage queries do not. The last case opens a list, a type no upload reply may have,
  // yet the size error is what is reported, since the value does not end before the cap.
  const Case cases[] = {
      {"blanks before the value", HttpReply(200, blanks + "{}"), "", false, limit},
      {"blanks before the value, upload", HttpReply(201, blanks + "{}"), "", true,
       "decode response: " + limit},
      {"endless blanks", endless, std::string(65536, ' '), false, limit},
      {"endless text value", endless + R"({"tier":")", std::string(65536, 'a'), false, limit},
      {"endless text value, upload", "HTTP/1.1 201 Created\r\nConnection: close\r\n\r\n[\"",
       std::string(65536, 'a'), true, "decode response: " + limit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer srv(Always(c.head));
    // Has to be set up before the request below, which is what starts the reply.
    if (!c.stream.empty()) srv.StreamAfterReply(c.stream);
    const auto client = api::New(srv.URL(), "k");
    common::Error err;
    if (c.upload) {
      auto r = client.Upload(Bytes("x"), "f", "", std::nullopt);
      ASSERT_FALSE(r);
      err = r.error();
    } else {
      auto r = client.GetUsage();
      ASSERT_FALSE(r);
      err = r.error();
    }
    EXPECT_EQ(err.Text(), c.error);
    EXPECT_TRUE(err.Has("transport"));
    // The client hung up soon after the limit instead of reading on.
    if (!c.stream.empty()) {
      // The bound is loose because the server can push bytes into socket buffers that the client
      // does not read before it hangs up.
      EXPECT_LT(srv.BytesStreamed(), 4 * api::kMaxReplyBytes);
    }
  }

  // 120,000 distinct hashes, about 7.7 MiB of JSON, still decode.
  std::string list = R"({"hashes":[)";
  // 64 hex digits and the terminating zero.
  char hash[65];
  for (int i = 0; i < 120000; ++i) {
    // Zero padding gives every hash the same length and keeps it distinct: 255 becomes 62 zeros
    // and "ff".
    std::snprintf(hash, sizeof hash, "%064x", i);
    // Each entry takes 67 bytes with its quotes and comma, the first one 66. With the 11 bytes
    // before the list and the 2 after it, the reply is 8,040,012 bytes long.
    list += (i == 0 ? "\"" : ",\"") + std::string(hash) + "\"";
  }
  list += "]}";
  // Guards the fixture: if the limit were lowered below this size, the test would stop here and
  // not at a puzzling query error.
  ASSERT_LT(list.size(), api::kMaxReplyBytes);
  LoopbackServer big(Always(HttpReply(200, list)));
  auto hashes = api::New(big.URL(), "k").GetMediaHashes();
  ASSERT_TRUE(hashes) << hashes.error().Text();
  EXPECT_EQ(hashes->size(), 120000u);
}

// A server's message reaches the terminal, the log and the page: it is cut to
// a sane length and nothing in it can steer a terminal or end a line.
TEST(Client, ServerMessagesAreMadeFitToShow) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"message":"line one\n2026/01/01 00:00:00 forged"})",
       "server error 500: line one\\n2026/01/01 00:00:00 forged"},
      {R"({"message":"\u001b[2J\u001b]0;owned\u0007cleared"})",
       "server error 500: \\x1b[2J\\x1b]0;owned\\x07cleared"},
      {"{\"message\":\"raw \x1b[31mred\"}", "server error 500: "},  // raw ESC is not JSON
      {"{\"message\":\"file \xe2\x80\xaegnp.exe\"}", "server error 500: file \\u202egnp.exe"},
      {R"({"message":"isolate \u2066x\u2069"})", "server error 500: isolate \\u2066x\\u2069"},
      {"{\"message\":\"caf\xc3\xa9 \xf0\x9f\x8e\xae\"}",
       "server error 500: caf\xc3\xa9 \xf0\x9f\x8e\xae"},
      // Invalid text no longer loses the message: it reads as U+FFFD.
      {"{\"message\":\"bad \xff byte\"}", "server error 500: bad \xef\xbf\xbd byte"},
      {R"({"message":"lone \ud800 surrogate"})", "server error 500: lone \xef\xbf\xbd surrogate"},
      {R"({"message":"\udc00\ud83c\udfae"})", "server error 500: \xef\xbf\xbd\xf0\x9f\x8e\xae"},
      {R"({"message":")" + std::string(100000, 'x') + R"("})",
       "server error 500: " + std::string(512, 'x') + "\u2026"},
      {R"({"message":")" + std::string(511, 'x') + "\xc3\xa9" + R"("})",
       "server error 500: " + std::string(511, 'x') + "\u2026"},
  };
  for (const auto& [body, want] : cases) {
    // One body holds 100,000 letters, so the trace shows just the start.
    SCOPED_TRACE(body.substr(0, 80));
    LoopbackServer srv(Always(HttpReply(500, body)));
    const auto client = api::New(srv.URL(), "k");
    // Both kinds of operation must give the same text, which also shows that an upload adds no
    // prefix of its own to a server error.
    auto up = client.Upload(Bytes("x"), "f", "", std::nullopt);
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().Text(), want);
    auto usage = client.GetUsage();
    ASSERT_FALSE(usage);
    EXPECT_EQ(usage.error().Text(), want);
  }
}

// Replies with invalid UTF-8 or lone surrogates decode, with U+FFFD in place
// of what was invalid; syntax errors give a position and kind, never the
// reply's text.
TEST(Client, InvalidTextInRepliesAndSyntaxErrors) {
  LoopbackServer usage(
      Always(HttpReply(200, "{\"tier\":\"Pro\xff\",\"used\":1,\"x\":\"\\udfff\"}")));
  // The lone surrogate sits in the unknown member "x": even there, invalid text must not make the
  // reply fail.
  auto u = api::New(usage.URL(), "k").GetUsage();
  ASSERT_TRUE(u) << u.error().Text();
  EXPECT_EQ(u->Tier, "Pro\xef\xbf\xbd");
  EXPECT_EQ(u->Used, 1);

  LoopbackServer hashes(Always(HttpReply(200, "{\"hashes\":[\"a\\ud800\",\"b\xed\xa0\x80\"]}")));
  auto h = api::New(hashes.URL(), "k").GetMediaHashes();
  ASSERT_TRUE(h) << h.error().Text();
  // A lone surrogate written as an escape gives one replacement character. The raw bytes ed a0 80
  // give three, one for each byte.
  EXPECT_EQ(*h, (std::unordered_set<std::string>{"a\xef\xbf\xbd",
                                                 "b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}));

  // Columns count from 1. The first body has 15 characters, so its missing quote is noticed at
  // column 16, and the second has its control character there. In the third, "t" at column 7 could
  // begin "true", so the literal goes wrong at the "o" in column 8.
  const std::pair<std::string, std::string> broken[] = {
      {R"({"id":"tok-93ab)",
       "decode response: parse error at line 1, column 16: invalid string: "
       "missing closing quote"},
      {"{\"id\":\"tok-93ab\x01\"}",
       "decode response: parse error at line 1, column 16: invalid string: unescaped control "
       "character"},
      {R"({"id":tok-93ab})", "decode response: parse error at line 1, column 8: invalid literal"},
  };
  for (const auto& [body, want] : broken) {
    SCOPED_TRACE(body);
    LoopbackServer srv(Always(HttpReply(201, body)));
    auto r = api::New(srv.URL(), "k").Upload(Bytes("x"), "f", "", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), want);
    // "93ab" is part of the value in all three bodies, so finding it would mean that the message
    // quotes the reply.
    EXPECT_EQ(r.error().Text().find("93ab"), std::string::npos);
  }
}

// A line break in the key would end the Authorization header and start another one. Such a key has
// to fail each operation before a connection is opened, and the error must not repeat it.
TEST(Transport, KeyWithControlCharactersNeverReachesTheWire) {
  LoopbackServer srv(Always(HttpReply(200, "{}")));
  // The explicit length of 3 keeps the zero byte, at which a plain literal would end.
  const std::string keys[] = {"abc\r\nX-Injected: 1", "abc\n",    "abc\r",
                              std::string("a\0b", 3), "a\x1b[0m", "a\x7f"};
  for (const std::string& key : keys) {
    SCOPED_TRACE(testing::PrintToString(key));
    const auto client = api::New(srv.URL(), key);
    auto up = client.Upload(Bytes("x"), "f", "", std::nullopt);
    ASSERT_FALSE(up);
    EXPECT_TRUE(up.error().Text().starts_with("upload: ")) << up.error().Text();
    EXPECT_TRUE(up.error().Has("transport"));
    // Three of the keys contain "abc"; for these the search proves that the error text leaves the
    // key out.
    EXPECT_EQ(up.error().Text().find("abc"), std::string::npos) << "the key leaked";
    auto usage = client.GetUsage();
    ASSERT_FALSE(usage);
    EXPECT_TRUE(usage.error().Has("transport"));
    EXPECT_FALSE(client.GetMediaHashes());
  }
  // Checked before the accepted key below, whose query does open a connection.
  EXPECT_EQ(srv.Connections(), 0);

  // A tab is allowed, and the key is sent exactly as stored.
  auto ok = api::New(srv.URL(), " a\tb ").GetUsage();
  ASSERT_TRUE(ok) << ok.error().Text();
  // Two spaces follow "ApiKey": one separates the scheme, the other belongs to the key. The
  // trailing space and the tab survive too.
  EXPECT_EQ(HeaderValue(srv.Requests().at(0), "authorization"), "ApiKey  a\tb ");
}

TEST(Transport, BaseURLIsUsedAsGiven) {
  LoopbackServer srv(Always(HttpReply(201, "{}")));
  // The path is appended without any joining logic, so a base that ends in a slash yields two
  // slashes in a row.
  ASSERT_TRUE(api::New(srv.URL() + "/", "k").Upload(Bytes("x"), "f", "", std::nullopt));
  // The canned 201 is a server error for a usage query. That is expected, because only the request
  // line matters and the request is recorded either way.
  ASSERT_TRUE(api::New(srv.URL() + "/api", "k").GetUsage().error().Has("server"));
  EXPECT_EQ(RequestLine(srv.Requests().at(0)), "POST //v1/media HTTP/1.1");
  EXPECT_EQ(RequestLine(srv.Requests().at(1)), "GET /api/v1/storage/usage HTTP/1.1");
}

TEST(UploadFile, FileErrorsSendNothing) {
  LoopbackServer srv(Always(HttpReply(201, "{}")));
  const auto client = api::New(srv.URL(), "k");
  TempDir dir;
  // Opening fails, and the error gets the prefix "open file: " before the system's own message.
  auto missing = client.UploadFile(dir.path() + "/none.png", "", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(),
            "open file: open " + dir.path() + "/none.png: No such file or directory");
  // A folder opens but cannot be read: that error comes back unchanged.
  auto folder = client.UploadFile(dir.path(), "", std::nullopt);
  ASSERT_FALSE(folder);
  // No "open file: " here, since the open succeeded and it was the read that failed.
  EXPECT_EQ(folder.error().Text(), "read " + dir.path() + ": Is a directory");
  // Both failures come before any network activity, so the server has not seen even a connection.
  EXPECT_EQ(srv.Connections(), 0);
}

// Nine threads share one const client. A mix-up between transfers would show as a reply with
// another caller's file name, a body that does not end in its own boundary, or a wrong length.
TEST(Client, ConcurrentUploadsAndQueriesOnOneClient) {
  // The responder captures nothing and works on its argument alone, so simultaneous requests share
  // no state in it.
  LoopbackServer srv([](const std::string& req) {
    if (RequestLine(req).starts_with("POST")) {
      // Echo the announced file name back so each caller can check its reply.
      const std::string body = Body(req);
      // The 10 skips filename=" with its opening quote. Names in this test contain no quotes, so
      // the next quote is the end of the name.
      const auto start = body.find("filename=\"") + 10;
      const std::string name = body.substr(start, body.find('"', start) - start);
      return HttpReply(
          201, R"({"id":")" + name + R"(","size_bytes":)" + std::to_string(body.size()) + "}");
    }
    return HttpReply(200, R"({"used":42})");
  });
  const auto client = api::New(srv.URL(), "k");
  constexpr int kUploads = 6;
  constexpr int kQueries = 3;
  std::vector<std::thread> threads;
  // Sized up front and not resized while the threads run. Each thread writes to its own slot
  // alone, so no lock is needed.
  std::vector<std::string> errors(kUploads + kQueries);
  for (int i = 0; i < kUploads; ++i) {
    // The index is captured by value: the loop changes its variable, and ends its life, while the
    // thread may still be running.
    threads.emplace_back([&, i] {
      // Every upload has its own length and letter, from 100,000 times "a" to 105,000 times "f".
      const std::string content(static_cast<std::size_t>(100000 + i * 1000),
                                static_cast<char>('a' + i));
      const std::string name = "shot" + std::to_string(i) + ".png";
      auto r = client.Upload(Bytes(content), name, "G", std::nullopt);
      if (!r) {
        errors[static_cast<std::size_t>(i)] = r.error().Text();
      } else if (r->ID != name) {
        errors[static_cast<std::size_t>(i)] = "reply for " + r->ID;
      }
    });
  }
  for (int i = 0; i < kQueries; ++i) {
    threads.emplace_back([&, i] {
      auto u = client.GetUsage();
      // Query slots follow the upload slots: indexes 6 to 8.
      if (!u || u->Used != 42) errors[static_cast<std::size_t>(kUploads + i)] = "usage failed";
    });
  }
  // Joining comes first: after it, all slots are written and the errors can be read without a
  // race.
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  ASSERT_EQ(srv.Requests().size(), std::size_t{kUploads + kQueries});
  std::set<std::string> boundaries;
  for (const auto& req : srv.Requests()) {
    // The requests arrive in no fixed order, so uploads are picked by method and not by position.
    if (!RequestLine(req).starts_with("POST")) continue;
    const std::string b = BoundaryOf(req);
    boundaries.insert(b);
    EXPECT_TRUE(Body(req).ends_with("\r\n--" + b + "--\r\n"));
    EXPECT_EQ(HeaderValue(req, "content-length"), std::to_string(Body(req).size()));
  }
  // Six distinct boundaries from six uploads: threads running at the same time must not produce
  // the same one.
  EXPECT_EQ(boundaries.size(), std::size_t{kUploads});
}

}  // namespace
