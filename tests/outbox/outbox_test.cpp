// The outbox on a real file system (and a small tmpfs), sending to
// framehold-media on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "internal/api/client.h"
#include "internal/outbox/outbox.h"
#include "internal/outbox/send.h"
#include "internal/outbox/store.h"
#include "tests/outbox/media.h"
#include "tests/support/loopback_server.h"
#include "tests/support/process.h"

namespace framehold::outbox::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the outbox against real folders and a real service on loopback, checking files on disk,
// what sending reports and what the service has stored. Tests first fill a store with generated
// pictures and records, then send through a client and compare the result with the service's
// index, so a lost or doubled upload shows as a wrong row count. The service's data lives under
// the same temporary root as the outbox. Later tests put failures in between: a full disk, a
// refused key, two senders at once and a kill in mid-send.
constexpr const char* kKey = "outbox-key";

// Something the service takes for a PNG: the signature, then random bytes
// (so every picture has its own hash).
std::vector<std::uint8_t> Picture(std::size_t size) {
  // Seeded once and kept across calls, so two pictures made in one test differ even when their
  // sizes are equal.
  static std::mt19937 rng(std::random_device{}());
  std::vector<std::uint8_t> b(size);
  for (auto& c : b) c = static_cast<std::uint8_t>(rng());
  const std::uint8_t sig[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // The signature overwrites the first eight bytes, so size must be at least 8.
  std::copy(std::begin(sig), std::end(sig), b.begin());
  return b;
}

// The defaults describe a capture at +02:00 (7200 s) that was tried three times and whose upload
// may have arrived. Tests about captures that cannot have arrived must clear maybeStored
// themselves.
Record At(std::string game, std::int64_t unix, std::int32_t offset = 7200) {
  Record r;
  r.game = std::move(game);
  r.capturedAt = {unix, offset};
  r.file = "framehold-" + common::FileStamp(r.capturedAt) + ".png";
  r.attempts = 3;
  r.lastError = "upload: Operation timed out";
  r.maybeStored = true;
  return r;
}

// Sorted, because a directory is read in no fixed order. A missing folder gives an empty list, and
// a subfolder counts as one name without its contents.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The mask drops the file type bits and keeps the permission, set-id and sticky bits. If stat
// fails, the zeroed struct makes the result 0.
mode_t Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Each test gets its own fresh root. The outbox folder is only named here, not created, so that
// the store has to make it, parents included.
class Outbox : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "fh-outbox-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    dir_ = root_ + "/state/framehold/outbox";
  }
  void TearDown() override { fs::remove_all(root_); }

  // A failed keep marks the test as failed but lets it go on with an empty id. The error is read
  // only when the check fails, since gtest evaluates the streamed message in that branch alone.
  std::string Keep(Store& store, const Record& r, std::size_t size = 4000) {
    auto id = store.Keep(Picture(size), r);
    EXPECT_TRUE(id.has_value()) << id.error().Text();
    return id.value_or("");
  }

  std::string root_, dir_;
};

TEST_F(Outbox, KeepsWholePrivateEntriesAndNothingElse) {
  Store store(dir_);
  EXPECT_FALSE(fs::exists(root_ + "/state")) << "nothing before the first entry";
  const std::string id = Keep(store, At("Chess Quest", 1'750'000'000));
  // One entry is two files sharing an id: the picture and its record.
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{id + ".json", id + ".png"}));
  EXPECT_EQ(Mode(root_ + "/state/framehold"), 0700u);
  EXPECT_EQ(Mode(dir_), 0700u);
  EXPECT_EQ(Mode(dir_ + "/" + id + ".png"), 0600u);
  EXPECT_EQ(Mode(dir_ + "/" + id + ".json"), 0600u);

  auto listed = store.List();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].record.game, "Chess Quest");
  EXPECT_EQ((*listed)[0].record.capturedAt, (common::ZonedTime{1'750'000'000, 7200}));
  EXPECT_EQ(store.Look().count, 1);
  EXPECT_EQ(store.Look().oldest, 1'750'000'000);
}

TEST_F(Outbox, FolderFollowsXdgStateHome) {
  // A relative XDG_STATE_HOME is passed over in favour of HOME, and a trailing slash on HOME is
  // not doubled.
  const struct {
    const char* state;
    const char* home;
    const char* want;  // nullptr: fails
  } cases[] = {
      {"/s", "/h", "/s/framehold/outbox"},
      {"rel", "/h", "/h/.local/state/framehold/outbox"},
      {nullptr, "/h/", "/h/.local/state/framehold/outbox"},
      {nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    c.state ? ::setenv("XDG_STATE_HOME", c.state, 1) : ::unsetenv("XDG_STATE_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    auto got = Folder();
    if (c.want) {
      EXPECT_EQ(got.value_or("(failed)"), c.want);
    } else {
      // With neither variable set there is nowhere to put the folder, and that must be reported as
      // an error instead of a guessed path.
      EXPECT_FALSE(got.has_value());
    }
  }
  ::setenv("HOME", root_.c_str(), 1);
}

// Full: a new capture is refused with one message, and nothing already kept
// goes to make room.
TEST_F(Outbox, TheCapRefusesNewCapturesAndKeepsTheOld) {
  // The byte limit is 15000. Two pictures take 10000 and their small records fit beside them; a
  // third would bring the pictures alone to 15000, and the records push the total over.
  const struct {
    Limits limits;
    int fits;
  } cases[] = {
      {{std::int64_t{1} << 30, 2}, 2},  // entries
      {{3 * 5000, 1000}, 2},            // bytes: two 5000-byte pictures and their records
  };
  for (const auto& c : cases) {
    // Entries left by the previous case would count against this one's limit.
    fs::remove_all(root_ + "/state");
    Store store(dir_, c.limits);
    std::vector<std::string> kept;
    for (int i = 0; i < c.fits; ++i) kept.push_back(Keep(store, At("G", 1000 + i), 5000));
    auto refused = store.Keep(Picture(5000), At("G", 2000));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().Text().starts_with("the outbox is full: "))
        << refused.error().Text();
    auto listed = store.List();
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), kept.size());
    // Capture times rise by a second per entry, so the order of keeping is also the order of the
    // list.
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ((*listed)[i].id, kept[i]);
    EXPECT_EQ(Names(dir_).size(), 2 * kept.size()) << "no partial file";
  }
}

// A disk that fills: every failure says why, no temporary or half entry is
// left, and what was kept reads back whole.
TEST_F(Outbox, AFullDiskLeavesNoPartialFile) {
  // The small file system is mounted inside the test's root, so it has to be gone before TearDown
  // deletes that tree.
  const std::string mnt = root_ + "/small";
  fs::create_directories(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
  }
  // Unmounts on every way out, a failed ASSERT included. It is declared before the store and so
  // runs after the store is destroyed; MNT_DETACH lets it succeed even while something there is
  // still open.
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};
  Store store(mnt + "/framehold/outbox");
  int kept = 0, refused = 0;
  // Eight pictures need 480000 bytes and the disk holds 262144, so at most four fit and both
  // outcomes occur in the loop.
  for (int i = 0; i < 8; ++i) {
    auto id = store.Keep(Picture(60'000), At("Disk", 5000 + i));
    if (id) {
      ++kept;
      continue;
    }
    ++refused;
    EXPECT_NE(id.error().Text().find("No space left on device"), std::string::npos)
        << id.error().Text();
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(refused, 0);
  for (const std::string& name : Names(mnt + "/framehold/outbox")) {
    EXPECT_FALSE(name.starts_with('.')) << "temporary file left: " << name;
  }
  // Two files for each kept entry and none for a refused one: a picture whose record could not be
  // written would make this count too high.
  EXPECT_EQ(Names(mnt + "/framehold/outbox").size(), 2u * static_cast<std::size_t>(kept));
  auto listed = store.List();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), static_cast<std::size_t>(kept));
  for (const Entry& e : *listed) {
    auto claim = store.Take(e.id);
    // Take answers in two layers: the outer one says whether the attempt worked, the inner one
    // whether the entry was claimed. Both are needed before the claim can be used.
    ASSERT_TRUE(claim && *claim);
    EXPECT_TRUE((**claim).ReadPNG().has_value()) << e.id;
  }
}

TEST_F(Outbox, AClaimIsHeldByOneOnly) {
  Store store(dir_);
  const std::string id = Keep(store, At("G", 1));
  {
    auto first = store.Take(id);
    ASSERT_TRUE(first && *first);
    // A separate Store on the same folder stands in for another program, so the hold must be
    // visible beyond the object that took it.
    auto second = Store(dir_).Take(id);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->has_value()) << "claimed twice";
    ASSERT_TRUE(store.Remove(**first));
  }
  // The first claim has gone out of scope by now, so this attempt fails because the entry is gone
  // and not because somebody still holds it.
  auto after = store.Take(id);
  ASSERT_TRUE(after.has_value());
  EXPECT_FALSE(after->has_value()) << "a removed entry was claimed";
}

// Oldest first, each under its own game and capture time, each exactly once;
// damaged entries go aside once and never block the rest.
TEST_F(Outbox, SendsOldestFirstAndSetsDamagedEntriesAside) {
  // Entries are kept out of order on purpose: the sending order has to come from the capture
  // times, not from the order of keeping.
  Media media(root_, kKey);
  Store store(dir_);
  Keep(store, At("Third", 3000));
  Keep(store, At("First", 1000, 0));
  const std::string badRecord = Keep(store, At("Bad record", 1500));
  const std::string truncated = Keep(store, At("Truncated", 1600));
  Keep(store, At("Second", 2000, -18000));
  // The temporary stream truncates the record and closes it at the end of the statement, so the
  // cut JSON is on disk before the send starts.
  std::ofstream(dir_ + "/" + badRecord + ".json") << "{\"game\": ";
  // The first 100 of 4000 bytes still begin with the PNG signature, so looking at the signature
  // alone would not reveal this damage.
  fs::resize_file(dir_ + "/" + truncated + ".png", 100);

  const Pass p = SendWaiting(store, api::New(media.URL(), kKey), false);
  EXPECT_EQ(p.outcome, Outcome::Clear) << p.error;
  EXPECT_EQ(p.sent, 3);
  ASSERT_EQ(p.damaged.size(), 2u);
  for (const std::string& line : p.damaged) {
    EXPECT_NE(line.find("moved to " + dir_ + "/damaged"), std::string::npos) << line;
  }
  const nlohmann::json stored = media.Entries();
  ASSERT_EQ(stored.size(), 3u) << stored;
  EXPECT_EQ(stored[0]["game"], "First");
  EXPECT_EQ(stored[0]["captured_at"], "1970-01-01T00:16:40Z");
  EXPECT_EQ(stored[1]["game"], "Second");
  // 2000 s is 00:33:20 UTC; five hours earlier is 19:33:20 on the day before. The row keeps the
  // capture's own offset and is not converted to UTC.
  EXPECT_EQ(stored[1]["captured_at"], "1969-12-31T19:33:20-05:00");
  EXPECT_EQ(stored[2]["game"], "Third");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"damaged"}));
  // Both files of each damaged entry are moved, so two entries make four names.
  EXPECT_EQ(Names(dir_ + "/damaged").size(), 4u);

  const Pass again = SendWaiting(store, api::New(media.URL(), kKey), false);
  EXPECT_EQ(again.sent, 0);
  EXPECT_TRUE(again.damaged.empty()) << "reported twice";
}

// A send that reached the service before its reply was lost is found among
// the stored hashes and removed, not sent again.
TEST_F(Outbox, WhatTheServiceAlreadyStoresIsNotSentAgain) {
  Media media(root_, kKey);
  Store store(dir_);
  const auto picture = Picture(3000);
  const api::Client client = api::New(media.URL(), kKey);
  ASSERT_TRUE(client.Upload(picture, "framehold-x.png", "Once", common::ZonedTime{10, 0}));
  // The file name and the UTC offset (7200 against 0) differ from the upload above, so the match
  // has to rest on the picture. At leaves maybeStored set, as for a send whose reply was lost.
  ASSERT_TRUE(store.Keep(picture, At("Once", 10)));
  const Pass p = SendWaiting(store, client, false);
  EXPECT_EQ(p.sent, 0);
  EXPECT_EQ(p.found, 1);
  EXPECT_EQ(media.Entries().size(), 1u);
  EXPECT_EQ(store.Look().count, 0);
}

// Two presses of an unchanged screen make identical pictures; when neither
// send can have reached the service (it was down), both are sent.
TEST_F(Outbox, IdenticalPicturesThatNeverReachedTheServiceAreEachSent) {
  Media media(root_, kKey);
  Store store(dir_);
  const auto picture = Picture(3000);
  for (int i = 0; i < 2; ++i) {
    Record r = At("Same screen", 10 + i);
    // The second picture has the same hash as the first, so a match against stored hashes could
    // wrongly drop it. This flag says that no earlier attempt can have arrived.
    r.maybeStored = false;
    ASSERT_TRUE(store.Keep(picture, r));
  }
  const Pass p = SendWaiting(store, api::New(media.URL(), kKey), false);
  EXPECT_EQ(p.sent, 2);
  EXPECT_EQ(media.Entries().size(), 2u);
}

// 413 (415, 422) will not change by waiting: the entry stays, and only the
// user's own send tries it again.
TEST_F(Outbox, RefusedEntriesWaitForTheUser) {
  // The 5000-byte picture is over the service's limit of 1000, so each upload of it is answered
  // with 413.
  Media media(root_, kKey, {"--limit", "1000"});
  Store store(dir_);
  Keep(store, At("Too big", 1), 5000);
  const api::Client client = api::New(media.URL(), kKey);
  Pass p = SendWaiting(store, client, false);
  EXPECT_EQ(p.held, 1);
  EXPECT_NE(p.refused.find("server error 413"), std::string::npos) << p.refused;
  auto posts = [&] {
    const std::string log = media.Log();
    std::size_t n = 0;
    for (auto at = log.find("POST /v1/media "); at != std::string::npos;
         at = log.find("POST /v1/media ", at + 1)) {
      ++n;
    }
    return n;
  };
  // The service logs a request once it has answered it: the line may come
  // just after the answer.
  auto postsReach = [&](std::size_t n) {
    // Waits at most 10 s (200 times 50 ms) and then returns the real count, so the caller's
    // comparison also catches too many requests.
    for (int i = 0; i < 200 && posts() < n; ++i) std::this_thread::sleep_for(50ms);
    return posts();
  };
  EXPECT_EQ(postsReach(1), 1u);
  p = SendWaiting(store, client, false);
  EXPECT_EQ(p.held, 1);
  EXPECT_EQ(posts(), 1u) << "tried again without the user";
  // The last argument marks the user's own send, which tries held entries again. The service still
  // refuses this one, so it stays in the outbox.
  p = SendWaiting(store, client, true);
  EXPECT_EQ(postsReach(2), 2u);
  EXPECT_EQ(store.Look().count, 1);
}

// A refused key is tried once, not in a loop; a new key sends what waits.
TEST_F(Outbox, ARefusedKeyWaitsForANewOne) {
  Media media(root_, kKey);
  // Qualified, because the fixture is called Outbox too. The short schedule makes a retry loop
  // show up within the one second waited below.
  outbox::Outbox box(dir_, Schedule{20ms, 80ms});
  box.Configure(true, {});
  for (int i = 0; i < 3; ++i) {
    engine::Unsent u;
    auto shot = std::make_shared<capture::Shot>();
    const auto bytes = Picture(2000);
    shot->PNG = capture::Bytes::Copy(bytes);
    u.shot = shot;
    u.game = "Keyed";
    u.taken = {100 + i, 0};
    u.file = "framehold-x.png";
    const std::string said = box.Unsent(u);
    EXPECT_TRUE(said.starts_with("kept in " + dir_)) << said;
  }
  box.Use(api::New(media.URL(), "revoked"));
  auto waitFor = [](auto cond) {
    // Polls for up to 10 s and checks once more at the end, so a condition met during the last
    // sleep still counts.
    for (int i = 0; i < 200 && !cond(); ++i) std::this_thread::sleep_for(50ms);
    return cond();
  };
  ASSERT_TRUE(waitFor([&] { return box.Look().problem.find("new API key") != std::string::npos; }))
      << box.Look().problem;
  std::this_thread::sleep_for(1s);  // some fifty timer periods
  const std::string log = media.Log();
  std::size_t refused = 0;
  for (auto at = log.find(" 401 "); at != std::string::npos; at = log.find(" 401 ", at + 1)) {
    ++refused;
  }
  // Three entries were waiting, yet one refusal is expected: the first 401 has to stop the rest of
  // the pass as well as the timed retries.
  EXPECT_EQ(refused, 1u) << log;
  box.Use(api::New(media.URL(), kKey));
  ASSERT_TRUE(waitFor([&] { return box.Look().waiting == 0; }));
  EXPECT_EQ(media.Entries().size(), 3u);
}

// Two programs sending the same outbox at once: every entry arrives once.
TEST_F(Outbox, TwoSendersNeverSendTheSameEntry) {
  Media media(root_, kKey);
  Store store(dir_);
  for (int i = 0; i < 24; ++i) Keep(store, At("Twice", 100 + i), 20'000);
  Pass a, b;
  // The second sender has its own Store and client, as another program would. Its result is
  // written on this thread and may be read only after the join.
  std::thread other([&] {
    Store mine(dir_);
    b = SendWaiting(mine, api::New(media.URL(), kKey), false);
  });
  a = SendWaiting(store, api::New(media.URL(), kKey), false);
  other.join();
  // How the entries divide between the two senders depends on timing, so only the sum is fixed.
  EXPECT_EQ(a.sent + b.sent, 24);
  EXPECT_EQ(media.Entries().size(), 24u);
}

// The request's bytes to the service on loopback, and its whole reply.
std::string Forward(const std::string& url, const std::string& request) {
  // The URL has to carry an explicit port, since the number is taken from after its last colon.
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  std::string reply;
  // MSG_NOSIGNAL turns a connection closed by the peer into an error instead of a SIGPIPE that
  // would end the test program. If connecting or sending fails, the reply stays empty.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buf[4096];
    for (;;) {
      // Reads until the headers and the announced body are in, without waiting for the service to
      // close the connection. With the blank line found at 100 and a Content-Length of 20, the
      // reply is whole at 124 bytes. A missing length counts as 0.
      const auto head = reply.find("\r\n\r\n");
      if (head != std::string::npos) {
        const std::string length = testutil::HeaderValue(reply, "Content-Length");
        if (reply.size() >= head + 4 + std::stoul(length.empty() ? "0" : length)) break;
      }
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return reply;
}

// kill -9 in the middle of a send, then a new start: nothing is lost and
// nothing arrives twice, whether the upload had reached the service or not.
TEST_F(Outbox, KilledMidSendThenRestartedNeitherLosesNorDuplicates) {
  for (const bool reached : {true, false}) {
    SCOPED_TRACE(reached ? "the service stored it" : "the service never saw it");
    fs::remove_all(root_);
    fs::create_directories(root_);
    Media media(root_, kKey);
    Store store(dir_);
    for (int i = 0; i < 3; ++i) Keep(store, At("Killed", 100 + i));
    std::atomic<bool> posted{false}, release{false};
    // Stands between the program and the service and passes everything but POST straight through.
    // It is declared after the media, posted and release that its handler uses, so it is destroyed
    // before them.
    testutil::LoopbackServer proxy([&](const std::string& request) {
      if (!testutil::RequestLine(request).starts_with("POST")) return Forward(media.URL(), request);
      std::string reply = reached ? Forward(media.URL(), request) : std::string();
      // Set only after the forwarding, so in the first case the upload is already stored when the
      // test sees it. The reply is then held back for up to 20 s, which keeps the sender in
      // mid-send until it is killed.
      posted = true;
      for (int i = 0; i < 400 && !release; ++i) std::this_thread::sleep_for(50ms);
      return reply;
    });
    const std::vector<std::string> env = {std::string("FRAMEHOLD_API_KEY=") + kKey,
                                          "XDG_STATE_HOME=" + root_ + "/state"};
    testutil::Child send({FRAMEHOLD_CLI_BIN, "outbox", "send", "--server", proxy.URL()}, env,
                         root_ + "/send.err");
    for (int i = 0; i < 400 && !posted; ++i) std::this_thread::sleep_for(25ms);
    ASSERT_TRUE(posted) << send.Stderr();
    send.Signal(SIGKILL);
    // Wait reports death by a signal as 128 plus its number, here 137.
    EXPECT_EQ(send.Wait(), 128 + SIGKILL);
    release = true;
    EXPECT_EQ(media.Entries().size(), reached ? 1u : 0u);

    // The new start talks to the service directly. It must be able to claim the entry that the
    // killed program was sending, or that entry would still be left at the end.
    const testutil::RunResult again =
        testutil::Run({FRAMEHOLD_CLI_BIN, "outbox", "send", "--server", media.URL()}, env);
    EXPECT_EQ(again.exit, 0) << again.err;
    EXPECT_EQ(nlohmann::json::parse(again.out),
              (nlohmann::json{
                  {"sent", reached ? 2 : 3}, {"already_stored", reached ? 1 : 0}, {"left", 0}}));
    const nlohmann::json stored = media.Entries();
    ASSERT_EQ(stored.size(), 3u) << stored;
    std::set<std::string> hashes;
    for (const auto& e : stored) hashes.insert(e["sha256"].get<std::string>());
    // Every picture is random, so three rows with three different hashes mean that none is missing
    // and none was stored twice.
    EXPECT_EQ(hashes.size(), 3u);
  }
}

}  // namespace
}  // namespace framehold::outbox::testing
