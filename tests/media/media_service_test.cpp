// framehold-media as a running program: clients that trickle their headers,
// malformed requests, a kill -9 in the middle of uploads, a stop in the
// middle of one, running out of descriptors, types told by content and the
// move from the JSON index of earlier versions.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/media_address.h"
#include "tests/support/pattern.h"
#include "tests/support/process.h"

namespace {

using framehold::testutil::Child;
using framehold::testutil::List;
using framehold::testutil::Matches;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr char kKey[] = "media-key-77";
constexpr int kHeaderTimeout = 3;  // seconds, given to the service

// A connected socket to the service, closed when it goes.
// The receive queue of the TCP socket from local to remote ("0100007F:1F90"),
// or -1 when there is none.
long ServiceQueue(const std::string& local, const std::string& remote) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  while (std::getline(tcp, line)) {
    std::istringstream in(line);
    std::string slot, from, to, state, queues;
    if (!(in >> slot >> from >> to >> state >> queues)) continue;
    if (from != local || to != remote) continue;
    const auto colon = queues.find(':');
    if (colon == std::string::npos) return -1;
    return std::stol(queues.substr(colon + 1), nullptr, 16);
  }
  return -1;
}

class RawSocket {
 public:
  explicit RawSocket(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawSocket() { close(fd_); }
  bool Connected() const { return connected_; }
  // True once the service has read every byte sent so far (at most 10 s):
  // nothing left in this socket's send queue nor in the service's receive
  // queue of the connection (/proc/net/tcp's rx_queue).
  bool AllRead(int port) const {
    sockaddr_in self{};
    socklen_t len = sizeof self;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &len) != 0) return false;
    char local[32], remote[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
    std::snprintf(remote, sizeof remote, "0100007F:%04X", unsigned(ntohs(self.sin_port)));
    for (int i = 0; i < 1000; ++i) {
      int unsent = -1;
      if (ioctl(fd_, SIOCOUTQ, &unsent) == 0 && unsent == 0 && ServiceQueue(local, remote) == 0) {
        return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  bool Send(std::string_view s) {
    return send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size());
  }
  // True when the service has closed its side (end of stream or reset).
  bool ClosedByPeer() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) return false;
    char buf[256];
    return recv(fd_, buf, sizeof buf, MSG_DONTWAIT) <= 0;
  }
  // One reply with a Content-Length (at most 10 s); "" when none came.
  std::string ReadReply() {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      const auto blank = out.find("\r\n\r\n");
      if (blank != std::string::npos) {
        const auto at = out.find("Content-Length: ");
        const std::size_t length = at == std::string::npos ? 0 : std::stoul(out.substr(at + 16));
        if (out.size() >= blank + 4 + length) return out;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, size_t(n));
    }
    return "";
  }
  // Everything until the service closes the connection (at most 10 s).
  std::string ReadAll() {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      char buf[4096];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, size_t(n));
    }
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// POSTs one file to /v1/media over a raw socket (no HTTP library on the
// uploading threads); the reply's status, or -1 when none came.
int PostFile(int port, const std::string& content) {
  RawSocket s(port);
  if (!s.Connected()) return -1;
  const std::string boundary = "b0undary7f3a";
  const std::string body =
      "--" + boundary +
      "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      content + "\r\n--" + boundary + "--\r\n";
  const std::string head =
      "POST /v1/media HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: ApiKey " + std::string(kKey) +
      "\r\nConnection: close\r\nContent-Type: "
      "multipart/form-data; boundary=" +
      boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  if (!s.Send(head) || !s.Send(body)) return -1;
  const std::string reply = s.ReadAll();
  if (!reply.starts_with("HTTP/1.1 ") || reply.size() < 12) return -1;
  return std::stoi(reply.substr(9, 3));
}

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(2000, 'p');

class MediaServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/framehold-media-svc-XXXXXX";
    root_ = mkdtemp(tmpl);
    data_ = root_ + "/data";
  }
  void TearDown() override {
    server_.reset();
    std::system(("rm -rf '" + root_ + "'").c_str());
  }

  // `prefix` runs the service (prlimit ...); `extra` are more options.
  void Start(std::vector<std::string> extra = {}, std::vector<std::string> prefix = {}) {
    std::vector<std::string> argv = prefix;
    for (const std::string& a : {std::string(FRAMEHOLD_MEDIA_BIN), std::string("--port"),
                                 std::string("0"), std::string("--data"), data_,
                                 std::string("--header-timeout"), std::to_string(kHeaderTimeout)}) {
      argv.push_back(a);
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    server_ = std::make_unique<Child>(
        argv,
        std::vector<std::string>{std::string("FRAMEHOLD_MEDIA_API_KEY=") + kKey,
                                 "TSAN_OPTIONS=suppressions=" FRAMEHOLD_TSAN_SUPP},
        root_ + "/server.log");
    const std::string line = server_->ReadLine();
    const auto address = framehold::testutil::ParseListening(line);
    ASSERT_TRUE(address.has_value()) << line << server_->Stderr();
    port_ = address->port;
  }

  httplib::Client Http() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_default_headers({{"Authorization", std::string("ApiKey ") + kKey}});
    return c;
  }

  std::set<std::string> Hashes() const {
    auto res = Http().Get("/v1/media/hashes");
    if (!res || res->status != 200) return {};
    return json::parse(res->body)["hashes"].get<std::set<std::string>>();
  }

  std::string root_, data_;
  int port_ = 0;
  std::unique_ptr<Child> server_;
};

// Eight clients that send their headers a byte at a time (as many as
// httplib's own pool has threads) must not keep others waiting, and are
// cut off once their header time is up, however steadily they trickle.
TEST_F(MediaServiceTest, TricklingHeadersStallNobody) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::vector<std::unique_ptr<RawSocket>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<RawSocket>(port_));
    ASSERT_TRUE(slow.back()->Connected());
  }
  std::atomic<bool> done = false;
  std::array<std::atomic<bool>, 8> cut{};  // the service closed slow connection i
  std::thread trickle([&] {
    const std::string header =
        "GET /v1/storage/usage HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(400, 'a');
    for (std::size_t at = 0; !done && at < header.size(); ++at) {
      for (std::size_t i = 0; i < slow.size(); ++i) {
        if (!cut[i] && (slow[i]->ClosedByPeer() || !slow[i]->Send(header.substr(at, 1)))) {
          cut[i] = true;
        }
      }
      if (std::all_of(cut.begin(), cut.end(), [](const auto& c) { return c.load(); })) return;
      std::this_thread::sleep_for(100ms);
    }
  });

  std::this_thread::sleep_for(500ms);  // the slow ones hold their connections by now
  auto http = Http();
  http.set_read_timeout(kHeaderTimeout - 1, 0);
  auto res = http.Get("/v1/storage/usage");
  const bool cutEarly = std::any_of(cut.begin(), cut.end(), [](const auto& c) { return c.load(); });
  ASSERT_TRUE(res) << "a normal request waited behind the slow ones";
  EXPECT_EQ(res->status, 200);
  EXPECT_FALSE(cutEarly) << "slow clients were cut before their header time was up";

  trickle.join();  // ends when the service has closed every slow connection
  done = true;
  EXPECT_TRUE(std::all_of(cut.begin(), cut.end(), [](const auto& c) { return c.load(); }))
      << "a trickling client kept its worker";
}

TEST_F(MediaServiceTest, RefusesAmbiguousLengthsAndKeysWithNul) {
  ASSERT_NO_FATAL_FAILURE(Start());
  using namespace std::string_literals;
  const std::string auth = "Authorization: ApiKey "s + kKey + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    std::string status;
  } cases[] = {
      {"key followed by NUL and more",
       "GET /v1/storage/usage HTTP/1.1\r\nAuthorization: ApiKey "s + kKey + "\0zz\r\n\r\n"s, "401"},
      {"key followed by a lone NUL",
       "GET /v1/storage/usage HTTP/1.1\r\nAuthorization: ApiKey "s + kKey + "\0\r\n\r\n"s, "401"},
      {"two Authorization headers, one right",
       "GET /v1/storage/usage HTTP/1.1\r\n" + auth + "Authorization: ApiKey x\r\n\r\n", "401"},
      {"two different Content-Length headers",
       "POST /v1/media HTTP/1.1\r\n" + auth +
           "Content-Length: 4\r\nContent-Length: 40\r\nContent-Type: text/plain\r\n\r\nabcd",
       "400"},
      {"the same Content-Length twice",
       "POST /v1/media HTTP/1.1\r\n" + auth +
           "Content-Length: 4\r\nContent-Length: 4\r\nContent-Type: text/plain\r\n\r\nabcd",
       "400 expected a multipart"},
      {"the right key", "GET /v1/storage/usage HTTP/1.1\r\n" + auth + "\r\n", "200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawSocket s(port_);
    ASSERT_TRUE(s.Send(c.request.substr(0, c.request.find("\r\n\r\n")) + "\r\nConnection: close" +
                       c.request.substr(c.request.find("\r\n\r\n"))));
    const std::string reply = s.ReadAll();
    const std::string code = c.status.substr(0, 3);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 " + code)) << reply;
    if (c.status.size() > 3) {
      EXPECT_NE(reply.find(c.status.substr(4)), std::string::npos) << reply;
    }
  }
  EXPECT_TRUE(List(data_ + "/media").empty());
}

// Uploads run on several threads while the service is killed; after the
// restart every acknowledged upload is there and no file lacks its entry.
TEST_F(MediaServiceTest, KillDuringUploadsKeepsAcknowledgedAndLeavesNoOrphans) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::mutex mu;
  std::set<std::string> acknowledged;
  std::atomic<int> sent = 0;
  std::vector<std::thread> uploaders;
  for (int t = 0; t < 4; ++t) {
    uploaders.emplace_back([&, t] {
      for (int i = 0;; ++i) {
        const std::string body = kPng + std::to_string(t) + "-" + std::to_string(i) +
                                 std::string(200'000, char('a' + i % 26));
        const int status = PostFile(port_, body);
        if (status < 0) return;  // the service is gone
        ++sent;
        if (status == 201) {
          std::lock_guard lock(mu);
          unsigned char d[32];
          SHA256(reinterpret_cast<const unsigned char*>(body.data()), body.size(), d);
          std::string hex;
          for (unsigned char c : d) {
            static constexpr char kHex[] = "0123456789abcdef";
            hex += kHex[c >> 4];
            hex += kHex[c & 15];
          }
          acknowledged.insert(hex);
        }
      }
    });
  }
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (sent < 20 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
  }
  server_->Signal(SIGKILL);
  server_->Wait();
  for (auto& t : uploaders) t.join();
  ASSERT_FALSE(acknowledged.empty());

  ASSERT_NO_FATAL_FAILURE(Start());
  const std::set<std::string> stored = Hashes();
  for (const std::string& h : acknowledged) EXPECT_TRUE(stored.contains(h)) << h;
  EXPECT_EQ(List(data_ + "/media").size(), stored.size()) << "a file without an entry";
  for (const std::string& name : List(data_ + "/media")) {
    EXPECT_TRUE(Matches(name, "[0-9a-f]{32}\\.png")) << name;
  }
}

// The service's log says `text` within `patience`.
bool LogSays(const Child& server, const std::string& text, std::chrono::milliseconds patience) {
  const auto end = std::chrono::steady_clock::now() + patience;
  while (server.Stderr().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// A connection that a worker of the service serves: its first request was
// answered.
std::unique_ptr<RawSocket> ServedConnection(int port) {
  auto s = std::make_unique<RawSocket>(port);
  if (!s->Send("GET /v1/storage/usage HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: ApiKey " +
               std::string(kKey) + "\r\n\r\n") ||
      !s->ReadReply().starts_with("HTTP/1.1 200")) {
    return nullptr;
  }
  return s;
}

// True once connecting to the port is refused (at most 10 s).
bool Refused(int port) {
  for (int i = 0; i < 100; ++i) {
    if (!RawSocket(port).Connected()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

std::string MultipartHead(std::size_t contentBytes, std::string& bodyStart, std::string& bodyEnd) {
  const std::string boundary = "b0undary7f3a";
  bodyStart = "--" + boundary +
              "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n";
  bodyEnd = "\r\n--" + boundary + "--\r\n";
  return "POST /v1/media HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: ApiKey " +
         std::string(kKey) + "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
         "\r\nContent-Length: " + std::to_string(bodyStart.size() + contentBytes + bodyEnd.size()) +
         "\r\n\r\n";
}

// SIGTERM while an upload is on its way: the service stops taking
// connections, reads the upload to its end, stores and acknowledges it, and
// exits 0; the store then holds it once.
TEST_F(MediaServiceTest, StopAnswersTheUploadInProgress) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string content = kPng + std::string(8 << 20, 'z');
  std::string bodyStart, bodyEnd;
  const std::string head = MultipartHead(content.size(), bodyStart, bodyEnd);
  auto s = ServedConnection(port_);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Send(head + bodyStart + content.substr(0, content.size() / 2)));
  ASSERT_TRUE(s->AllRead(port_)) << "the service never read the upload's first half";
  server_->Signal(SIGTERM);
  ASSERT_TRUE(LogSays(*server_, "stopping", 10s)) << server_->Stderr();
  EXPECT_TRUE(Refused(port_)) << "new connections are still taken while stopping";
  ASSERT_TRUE(s->Send(content.substr(content.size() / 2) + bodyEnd));
  const std::string reply = s->ReadAll();
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 201")) << reply.substr(0, 200);
  EXPECT_EQ(server_->Wait(), 0) << server_->Stderr();

  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(Hashes(), (std::set<std::string>{framehold::testutil::Sha256Hex(content)}));
  EXPECT_EQ(List(data_ + "/media").size(), 1u);
}

// A request still being read when the drain time is over is cut and not
// stored; the service exits 0 all the same.
TEST_F(MediaServiceTest, DrainTimeCutsWhatIsStillBeingRead) {
  ASSERT_NO_FATAL_FAILURE(Start({"--drain-timeout", "1"}));
  const std::string content = kPng + std::string(100'000, 'q');
  std::string bodyStart, bodyEnd;
  const std::string head = MultipartHead(content.size(), bodyStart, bodyEnd);
  auto s = ServedConnection(port_);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Send(head + bodyStart + content.substr(0, 1000)));
  ASSERT_TRUE(s->AllRead(port_)) << "the service never read the upload's start";
  server_->Signal(SIGTERM);
  // A byte now and then: never idle long enough to be cut for that.
  bool cut = false;
  for (std::size_t at = 1000; at < content.size() && !cut; ++at) {
    cut = s->ClosedByPeer() || !s->Send(content.substr(at, 1));
    std::this_thread::sleep_for(100ms);
    if (at > 1000 + 300) break;  // 30 s: the drain time of 1 s is long over
  }
  EXPECT_TRUE(cut) << "the slow upload was never cut";
  EXPECT_EQ(server_->Wait(), 0) << server_->Stderr();
  EXPECT_NE(server_->Stderr().find("still busy after the drain time"), std::string::npos);
  EXPECT_TRUE(List(data_ + "/media").empty());
}

// Out of file descriptors, the listening socket stays readable while
// accept4 fails: each waiting connection is taken with a spare descriptor
// and closed, the log says so once, and the service serves again once
// descriptors are free.
TEST_F(MediaServiceTest, OutOfDescriptorsClosesNewConnectionsAndLogsOnce) {
  ASSERT_NO_FATAL_FAILURE(
      Start({"--header-timeout", "60"}, {"/usr/bin/prlimit", "--nofile=48", "--"}));
  // Connections that send nothing hold a descriptor each until their header
  // time is up; more than the limit leaves room for.
  std::vector<std::unique_ptr<RawSocket>> held;
  for (int i = 0; i < 48; ++i) {
    held.push_back(std::make_unique<RawSocket>(port_));
    ASSERT_TRUE(held.back()->Connected());
  }
  ASSERT_TRUE(LogSays(*server_, "out of file descriptors", 5s)) << server_->Stderr();
  // Some of them were closed at once, not left waiting unanswered.
  int closed = 0;
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (closed == 0 && std::chrono::steady_clock::now() < end) {
    for (auto& h : held) closed += h->ClosedByPeer() ? 1 : 0;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_GT(closed, 0);
  held.clear();
  // Served again once the held connections are gone.
  int status = -1;
  for (int i = 0; i < 50 && status != 201; ++i) {
    status = PostFile(port_, kPng + "after");
    if (status != 201) std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(status, 201) << server_->Stderr();
  const std::string log = server_->Stderr();
  std::size_t said = 0;
  for (auto at = log.find("out of file descriptors"); at != std::string::npos;
       at = log.find("out of file descriptors", at + 1)) {
    ++said;
  }
  EXPECT_EQ(said, 1u) << log;
}

// Types come from the shared table: still images of the ISO box format and
// Matroska files other than WebM are no videos.
TEST_F(MediaServiceTest, TypesComeFromTheContent) {
  ASSERT_NO_FATAL_FAILURE(Start());
  using namespace std::string_literals;
  struct Case {
    std::string content;
    std::string mime, kind;
  } cases[] = {
      {kPng, "image/png", "image"},
      {"\0\0\0\x18"
       "ftypheic\0\0\0\0"s +
           std::string(100, 'h'),
       "application/octet-stream", "file"},
      {"\0\0\0\x18"
       "ftypavif\0\0\0\0"s +
           std::string(100, 'a'),
       "application/octet-stream", "file"},
      {"\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x88matroska"s + std::string(100, 'm'),
       "application/octet-stream", "file"},
      {"\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x84webm"s + std::string(100, 'w'),
       "video/webm", "video"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mime + " " + c.content.substr(4, 8));
    auto res =
        Http().Post("/v1/media", httplib::MultipartFormDataItems{{"file", c.content, "x.mp4", ""}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 201) << res->body;
    const json j = json::parse(res->body);
    EXPECT_EQ(j["mime_type"], c.mime);
    EXPECT_EQ(j["media_type"], c.kind);
  }
}

TEST_F(MediaServiceTest, MovesTheJsonIndexIntoTheDatabaseOnce) {
  const std::string media = data_ + "/media";
  ASSERT_EQ(system(("mkdir -p '" + media + "'").c_str()), 0);
  const std::string id = "0123456789abcdef0123456789abcdef";
  std::ofstream(media + "/" + id + ".png", std::ios::binary) << kPng;
  // Left behind by a crash of an earlier version, and an unfinished write.
  std::ofstream(media + "/fedcba9876543210fedcba9876543210.png") << "orphan";
  std::ofstream(media + "/.tmp-fedcba9876543210fedcba9876543211") << "partial";
  const json index = {{"entries",
                       {{{"id", id},
                         {"filename", "old.png"},
                         {"mime_type", "image/png"},
                         {"media_type", "image"},
                         {"size_bytes", kPng.size()},
                         {"created_at", "2024-01-02T03:04:05Z"},
                         {"sha256", "aa11"},
                         {"game_name", "Old Game"},
                         {"game_label_id", ""},
                         {"captured_at", ""}},
                        {{"id", "../../etc/passwd"}, {"filename", "x"}, {"size_bytes", 5}}}}};
  std::ofstream(data_ + "/index.json") << index.dump();

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Hashes(), (std::set<std::string>{"aa11"}));
    auto usage = Http().Get("/v1/storage/usage");
    ASSERT_TRUE(usage);
    EXPECT_EQ(json::parse(usage->body)["used"], kPng.size());
    auto file = Http().Get("/media/" + id);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, kPng);
    EXPECT_EQ(List(media), std::vector<std::string>{id + ".png"});
    EXPECT_FALSE(std::ifstream(data_ + "/index.json"));
    EXPECT_TRUE(std::ifstream(data_ + "/index.json.migrated"));
    EXPECT_EQ(server_->Stop(), 0);
  }
}

}  // namespace
