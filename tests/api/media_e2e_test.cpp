// End to end: framehold-cli against the local media service, both real
// programs talking HTTP over loopback; and the service's own guarantees
// (credentials, malformed uploads, file names, pages, restart, request log).
#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/media_address.h"
#include "tests/support/pattern.h"
#include "tests/support/process.h"

namespace {

using framehold::testutil::Child;
using framehold::testutil::List;
using framehold::testutil::Match;
using framehold::testutil::Matches;
using framehold::testutil::ReadFile;
using framehold::testutil::RunResult;
using framehold::testutil::Sha256Hex;
using nlohmann::json;

constexpr char kKey[] = "dev-key-5f1e";

// A small PNG-looking file: the service tells the type from these bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x42');

// Every test gets its own service process, port and temporary folder, so usage starts at zero and
// exact totals can be asserted. root_ holds the log and the files that tests write; the service's
// files lie one level down in data_, so a listing of either folder shows a stray file.
class MediaService : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's in place, so the template must be a writable array. Start comes last
  // because it needs root_ and data_.
  void SetUp() override {
    char tmpl[] = "/tmp/framehold-media-XXXXXX";
    root_ = mkdtemp(tmpl);
    data_ = root_ + "/data";
    Start();
  }
  // Dropping the Child ends the server before its folder goes; in the other order it could still
  // write into a folder being removed.
  void TearDown() override {
    server_.reset();
    std::system(("rm -rf '" + root_ + "'").c_str());
  }

  // Port 0 lets the system pick a free port, so the address is known only from the line the
  // service prints. Waiting for that line also keeps a test from connecting too early. A second
  // call needs Stop first: the new process starts before the assignment destroys the old Child,
  // and both would share one data folder.
  void Start() {
    server_ = std::make_unique<Child>(
        std::vector<std::string>{FRAMEHOLD_MEDIA_BIN, "--port", "0", "--data", data_, "--limit",
                                 "1000000", "--tier", "pro <b>"},
        std::vector<std::string>{std::string("FRAMEHOLD_MEDIA_API_KEY=") + kKey}, LogPath());
    const std::string line = server_->ReadLine();
    const auto address = framehold::testutil::ParseListening(line);
    ASSERT_TRUE(address.has_value()) << line;
    url_ = address->url;
    port_ = address->port;
  }
  void Stop() { EXPECT_EQ(server_->Stop(), 0); }

  // Callers pass just the subcommand and its own arguments. The key travels in the environment,
  // which lets a test swap in a wrong one.
  RunResult Cli(std::vector<std::string> args, const std::string& key = kKey) {
    args.insert(args.begin(), FRAMEHOLD_CLI_BIN);
    args.push_back("--server");
    args.push_back(url_);
    return framehold::testutil::Run(args, {"FRAMEHOLD_API_KEY=" + key});
  }

  httplib::Client Http() {
    httplib::Client c("127.0.0.1", port_);
    c.set_default_headers({{"Authorization", std::string("ApiKey ") + kKey}});
    return c;
  }

  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before the path is returned.
  std::string Write(const std::string& name, const std::string& data) {
    const std::string p = root_ + "/" + name;
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }
  std::string LogPath() const { return root_ + "/server.log"; }

  std::string root_, data_, url_;
  int port_ = 0;
  std::unique_ptr<Child> server_;
};

TEST_F(MediaService, CliUploadThenHashesAndUsage) {
  RunResult before = Cli({"usage"});
  ASSERT_EQ(before.exit, 0) << before.err;
  EXPECT_EQ(json::parse(before.out),
            (json{{"used", 0}, {"limit", 1000000}, {"tier", "pro <b>"}, {"allow_video", false}}));

  const std::string file = Write("shot.png", kPng);
  RunResult up =
      Cli({"upload", file, "--game", "Half-Life 2", "--captured-at", "2025-06-01T14:03:07+02:00"});
  ASSERT_EQ(up.exit, 0) << up.err;
  // Parsing sorts the keys, so r cannot show the order they were printed in; that is why the raw
  // text is checked as well.
  const json r = json::parse(up.out);
  EXPECT_EQ(r["filename"], "shot.png");
  EXPECT_EQ(r["mime_type"], "image/png");
  EXPECT_EQ(r["media_type"], "image");
  EXPECT_EQ(r["size_bytes"], kPng.size());
  EXPECT_TRUE(Matches(r["id"].get<std::string>(), "[0-9a-f]{32}"));
  EXPECT_TRUE(Matches(r["created_at"].get<std::string>(), R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"));
  // Keys in the record's order.
  EXPECT_TRUE(up.out.starts_with(R"({"id":)")) << up.out;

  RunResult hashes = Cli({"hashes"});
  ASSERT_EQ(hashes.exit, 0) << hashes.err;
  EXPECT_EQ(json::parse(hashes.out), json::array({Sha256Hex(kPng)}));

  // Options may stand before the file; a second file makes the list sorted.
  const std::string other = Write("other.png", kPng + "x");
  ASSERT_EQ(Cli({"upload", "--game=G", other}).exit, 0);
  hashes = Cli({"hashes"});
  std::vector<std::string> want = {Sha256Hex(kPng), Sha256Hex(kPng + "x")};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(json::parse(hashes.out), json(want));

  RunResult after = Cli({"usage"});
  ASSERT_EQ(after.exit, 0) << after.err;
  // 3008 bytes for the first file and 3009 for the second: 6017 in all.
  EXPECT_EQ(json::parse(after.out)["used"], 2 * kPng.size() + 1);
}

// Exit status 1 stands for a request or a file that failed, 2 for a command line that was refused.
TEST_F(MediaService, CliErrors) {
  const std::string file = Write("shot.png", kPng);
  for (const char* command : {"usage", "hashes", "upload"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command};
    // Without a file, upload would end with status 2 for its arguments, and the answer to the
    // wrong key would not be seen.
    if (std::string(command) == "upload") args.push_back(file);
    RunResult r = Cli(args, "wrong-key");
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(r.err, "server error 401: invalid API key\n");
    EXPECT_EQ(r.out, "");
  }
  RunResult missing = Cli({"upload", root_ + "/none.png"});
  EXPECT_EQ(missing.exit, 1);
  EXPECT_EQ(missing.err, "open file: open " + root_ + "/none.png: No such file or directory\n");

  EXPECT_EQ(Cli({"upload"}).exit, 2);
  EXPECT_EQ(Cli({"upload", file, "--captured-at", "yesterday"}).exit, 2);
  EXPECT_EQ(Cli({"usage", "extra"}).exit, 2);
  RunResult help = framehold::testutil::Run({FRAMEHOLD_CLI_BIN, "hashes", "--help"});
  EXPECT_EQ(help.exit, 0);
  EXPECT_TRUE(help.out.starts_with("usage: framehold-cli hashes")) << help.out;

  // The key itself is never printed, not even in a failure.
  RunResult down =
      framehold::testutil::Run({FRAMEHOLD_CLI_BIN, "usage", "--server", "http://127.0.0.1:1"},
                               {"FRAMEHOLD_API_KEY=secret-zz\r\n"});
  // Both the line break at the end of the key and the address, which is not this service's, can
  // make the command fail; whichever is reported, the message must leave the key out.
  EXPECT_EQ(down.exit, 1);
  EXPECT_EQ(down.err.find("secret-zz"), std::string::npos) << down.err;
}

TEST_F(MediaService, RefusesMalformedUploadsAndNeverTrustsFileNames) {
  auto http = Http();
  auto notForm = http.Post("/v1/media", "{}", "application/json");
  ASSERT_TRUE(notForm);
  EXPECT_EQ(notForm->status, 400);
  EXPECT_TRUE(json::parse(notForm->body)["message"].is_string());

  // The item fields are name, content, file name and content type, so an empty third field makes a
  // plain form field. Five cases must give 400; the two odd file names must still give 201.
  struct Case {
    const char* name;
    httplib::MultipartFormDataItems items;
    int status;
  } cases[] = {
      {"no file part", {{"game_name", "G", "", ""}}, 400},
      {"file part without a file name", {{"file", kPng, "", ""}}, 400},
      {"empty file", {{"file", "", "a.png", ""}}, 400},
      {"capture time that does not parse",
       {{"file", kPng, "a.png", ""}, {"captured_at", "2025-13-01T00:00:00Z", "", ""}},
       400},
      {"label id that is not one",
       {{"file", kPng, "a.png", ""}, {"game_label_id", "../x", "", ""}},
       400},
      {"file name that climbs", {{"file", kPng, "../../../escape.png", ""}}, 201},
      {"file name that is absolute", {{"file", kPng, "/tmp/abs.png", ""}}, 201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = http.Post("/v1/media", c.items);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    const json body = json::parse(res->body);
    if (c.status == 400) {
      EXPECT_TRUE(body["message"].is_string()) << res->body;
    }
  }
  // The names were kept as data only: everything lies in the data folder,
  // under names the service made.
  EXPECT_EQ(List(root_), (std::vector<std::string>{"data", "server.log"}));
  // SQLite keeps the -shm and -wal files in write-ahead mode while a connection is open, so this
  // listing holds only as long as the service runs.
  EXPECT_EQ(List(data_),
            (std::vector<std::string>{"index.db", "index.db-shm", "index.db-wal", "media"}));
  const auto stored = List(data_ + "/media");
  // Only the two 201 cases may leave a file; a 400 that had stored its upload first would show up
  // here as a third.
  ASSERT_EQ(stored.size(), 2u);
  for (const auto& n : stored) EXPECT_TRUE(Matches(n, "[0-9a-f]{32}\\.png"));

  // Over the limit: refused, and nothing is kept.
  auto big = http.Post(
      "/v1/media", httplib::MultipartFormDataItems{{"file", std::string(1000000, 'z'), "b", ""}});
  // The file alone is exactly the limit of 1000000 bytes; with the two stored files of 3008 bytes
  // each the sum would be 1006016.
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_EQ(List(data_ + "/media").size(), 2u);
}

TEST_F(MediaService, CredentialsOnEveryRoute) {
  httplib::Client anon("127.0.0.1", port_);
  for (const char* path : {"/v1/media/hashes", "/v1/storage/usage", "/gallery", "/billing"}) {
    SCOPED_TRACE(path);
    auto res = anon.Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    EXPECT_EQ(json::parse(res->body), (json{{"message", "invalid API key"}}));
  }
  auto post = anon.Post("/v1/media", httplib::MultipartFormDataItems{{"file", kPng, "a.png", ""}});
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 401);
  // The 401 alone would not show whether the body had been stored before the key was checked.
  EXPECT_TRUE(List(data_ + "/media").empty());

  // The scheme word and the exact key are both required.
  httplib::Client wrong("127.0.0.1", port_);
  // set_default_headers replaces the earlier set, so the two attempts do not mix: first the right
  // key under the wrong scheme, then the right scheme with one character too many, which a prefix
  // comparison would accept.
  wrong.set_default_headers({{"Authorization", std::string("Bearer ") + kKey}});
  EXPECT_EQ(wrong.Get("/v1/storage/usage")->status, 401);
  wrong.set_default_headers({{"Authorization", std::string("ApiKey ") + kKey + "x"}});
  EXPECT_EQ(wrong.Get("/v1/storage/usage")->status, 401);

  // A browser asks for the key through Basic authentication on the pages.
  auto page = anon.Get("/gallery");
  EXPECT_TRUE(page->get_header_value("WWW-Authenticate").starts_with("Basic ")) << page->status;
  httplib::Client browser("127.0.0.1", port_);
  browser.set_basic_auth("anyone", kKey);
  EXPECT_EQ(browser.Get("/gallery")->status, 200);
  // ...but the API itself takes only its own scheme.
  EXPECT_EQ(browser.Get("/v1/storage/usage")->status, 401);
}

TEST_F(MediaService, PagesEscapeWhatClientsSent) {
  const std::string file = Write("shot.png", kPng);
  ASSERT_EQ(Cli({"upload", file, "--game", "<script>alert(1)</script> & Co"}).exit, 0);
  auto http = Http();
  // These are the same bytes as in the first upload; they are still accepted with 201 and count
  // again in the total below.
  auto up = http.Post("/v1/media",
                      httplib::MultipartFormDataItems{{"file", kPng, "\"><img src=x>.png", ""}});
  ASSERT_EQ(up->status, 201);
  const std::string id = json::parse(up->body)["id"];

  auto gallery = http.Get("/gallery");
  ASSERT_EQ(gallery->status, 200);
  // The escaped text must be present too, since a page that dropped the name altogether would also
  // contain no script tag.
  EXPECT_NE(gallery->body.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; Co"),
            std::string::npos);
  EXPECT_EQ(gallery->body.find("<script>"), std::string::npos);
  EXPECT_EQ(gallery->body.find("\"><img src=x>"), std::string::npos);
  EXPECT_NE(gallery->body.find("/media/" + id), std::string::npos);

  auto media = http.Get("/media/" + id);
  ASSERT_EQ(media->status, 200);
  EXPECT_EQ(media->body, kPng);
  EXPECT_EQ(media->get_header_value("Content-Type"), "image/png");

  auto billing = http.Get("/billing");
  ASSERT_EQ(billing->status, 200);
  EXPECT_NE(billing->body.find("pro &lt;b&gt;"), std::string::npos);
  // Two uploads of 3008 bytes give "6016 of 1000000".
  EXPECT_NE(billing->body.find(std::to_string(2 * kPng.size()) + " of 1000000"), std::string::npos);
}

TEST_F(MediaService, RestartKeepsTheMediaAndLogsOneLinePerRequest) {
  const std::string file = Write("shot.png", kPng);
  ASSERT_EQ(Cli({"upload", file}).exit, 0);
  ASSERT_EQ(Cli({"usage"}, "wrong").exit, 1);
  Stop();
  // The new process opens the same data folder and adds to the same log, so the lines expected at
  // the end come from both runs. The port may differ, which Cli follows through url_.
  Start();
  RunResult hashes = Cli({"hashes"});
  ASSERT_EQ(hashes.exit, 0) << hashes.err;
  EXPECT_EQ(json::parse(hashes.out), json::array({Sha256Hex(kPng)}));
  EXPECT_EQ(json::parse(Cli({"usage"}).out)["used"], kPng.size());
  Stop();

  const std::string log = ReadFile(LogPath());
  EXPECT_EQ(log.find(kKey), std::string::npos) << "the key is never logged";
  // Group 1 holds method, path and status. The time before it and the number after it vary between
  // runs, so they stay out of the comparison.
  const std::string request = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ((GET|POST) \S+ \d{3}) \d+)";
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (auto m = Match(line, request)) lines.push_back((*m)[1]);
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{"POST /v1/media 201", "GET /v1/storage/usage 401",
                                      "GET /v1/media/hashes 200", "GET /v1/storage/usage 200"}))
      << log;
}

}  // namespace
