// framehold-cli import against framehold-media, both real programs on
// loopback: a tree with a Steam library, game and generic folders,
// duplicates, a file the service holds already, Steam's thumbnails,
// unreadable files, link loops and files that are not media; named paths
// that cannot be read; Ctrl+C and a second run; --watch, also on a folder
// that is not there yet; a refused key.
//
// Unreadable files: the tests may run as root, which chmod 000 does not stop.
// The import then runs as "nobody" (setpriv), for which a mode-000 file and a
// mode-000 folder are unreadable as they are for any user.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/files.h"
#include "tests/support/media_address.h"
#include "tests/support/process.h"

namespace {

using framehold::testutil::Child;
using framehold::testutil::RunResult;
using framehold::testutil::Sha256Hex;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr char kKey[] = "import-key-31";

std::string Png(const std::string& tag, std::size_t size = 3000) {
  std::string s = std::string("\x89PNG\r\n\x1a\n", 8) + tag;
  s.resize(size, 'p');
  return s;
}
std::string Jpeg(const std::string& tag) {
  return "\xff\xd8\xff\xe0" + tag + std::string(500, 'j');
}
std::string Webp(const std::string& tag) {
  return std::string("RIFF\x10\0\0\0WEBPVP8 ", 16) + tag + std::string(500, 'w');
}
std::string Mp4() {
  return std::string(
             "\0\0\0\x18"
             "ftypisom",
             12) +
         std::string(500, 'v');
}

std::vector<json> JsonLines(const std::string& out) {
  std::vector<json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(json::parse(line));
  }
  return lines;
}

// The import runs as a user for whom file modes count.
std::vector<std::string> AsUser(std::vector<std::string> argv) {
  if (geteuid() == 0) {
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  return argv;
}

class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/framehold-import-XXXXXX";
    root_ = mkdtemp(tmpl);
    chmod(root_.c_str(), 0755);
    tree_ = root_ + "/tree";
    StartServer(kKey);
  }
  void TearDown() override {
    server_.reset();
    std::system(("chmod -R u+rwx '" + root_ + "'; rm -rf '" + root_ + "'").c_str());
  }

  void StartServer(const std::string& key, int port = 0) {
    server_.reset();
    server_ = std::make_unique<Child>(
        std::vector<std::string>{FRAMEHOLD_MEDIA_BIN, "--port", std::to_string(port), "--data",
                                 root_ + "/data"},
        std::vector<std::string>{"FRAMEHOLD_MEDIA_API_KEY=" + key,
                                 "TSAN_OPTIONS=suppressions=" FRAMEHOLD_TSAN_SUPP},
        root_ + "/server.log");
    const std::string line = server_->ReadLine();
    const auto address = framehold::testutil::ParseListening(line);
    ASSERT_TRUE(address.has_value()) << line;
    url_ = address->url;
    port_ = address->port;
  }

  std::string Put(const std::string& rel, const std::string& data) {
    const std::string p = tree_ + "/" + rel;
    std::system(("mkdir -p \"$(dirname '" + p + "')\"").c_str());
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }

  std::vector<std::string> ImportArgs(std::vector<std::string> args) const {
    args.insert(args.begin(), {FRAMEHOLD_CLI_BIN, "import"});
    args.push_back("--server");
    args.push_back(url_);
    return AsUser(args);
  }
  RunResult Run(std::vector<std::string> args, const std::string& key = kKey) {
    return framehold::testutil::Run(ImportArgs(std::move(args)), {"FRAMEHOLD_API_KEY=" + key});
  }
  std::unique_ptr<Child> Start(std::vector<std::string> args) {
    return std::make_unique<Child>(
        ImportArgs(std::move(args)),
        std::vector<std::string>{std::string("FRAMEHOLD_API_KEY=") + kKey}, root_ + "/import.err");
  }

  std::set<std::string> Stored() {
    httplib::Client c("127.0.0.1", port_);
    c.set_default_headers({{"Authorization", std::string("ApiKey ") + kKey}});
    auto res = c.Get("/v1/media/hashes");
    if (!res || res->status != 200) return {};
    return json::parse(res->body)["hashes"].get<std::set<std::string>>();
  }

  std::string root_, tree_, url_;
  int port_ = 0;
  std::unique_ptr<Child> server_;
};

TEST_F(Import, FixtureTreeGoesInUnderItsGamesOnce) {
  // A Steam installation whose library list names a second library folder;
  // each holds the manifest of one game.
  const std::string steam = tree_ + "/steam";
  const std::string lib2 = root_ + "/SteamLibrary";
  Put("steam/steamapps/libraryfolders.vdf",
      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam +
          "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + lib2 + "\"\n\t}\n}\n");
  Put("steam/steamapps/appmanifest_620.acf",
      "\"AppState\"\n{\n\t\"appid\"\t\t\"620\"\n\t\"name\"\t\t\"Portal 2\"\n}\n");
  std::system(("mkdir -p '" + lib2 + "/steamapps'").c_str());
  std::ofstream(lib2 + "/steamapps/appmanifest_292030.acf")
      << "\"AppState\" { \"appid\" \"292030\" \"name\" \"The Witcher 3\" }";
  const std::string portal = Jpeg("portal");
  Put("steam/userdata/111/760/remote/620/screenshots/20240131235959_1.jpg", portal);
  // Steam's small copy of it: other bytes, no screenshot.
  Put("steam/userdata/111/760/remote/620/screenshots/thumbnails/20240131235959_1.jpg",
      Jpeg("portal-thumbnail"));
  Put("steam/userdata/222/760/remote/292030/screenshots/20240201120000_1.png", Png("witcher"));
  // A game's folder, a generic one with a known modification time, a copy.
  const std::string hades = Webp("hades");
  Put("pics/Hades/2024-05-02_08-09-10.webp", hades);
  const std::string generic = Put("pics/Screenshots/shot.png", Png("generic"));
  ASSERT_EQ(std::system(("touch -d '2023-03-04 05:06:07' '" + generic + "'").c_str()), 0);
  Put("pics/Screenshots/copy.webp", hades);
  // One the service holds already.
  const std::string held = Png("held");
  Put("pics/held.png", held);
  {
    httplib::Client c("127.0.0.1", port_);
    c.set_default_headers({{"Authorization", std::string("ApiKey ") + kKey}});
    auto up = c.Post("/v1/media", httplib::MultipartFormDataItems{{"file", held, "held.png", ""}});
    ASSERT_TRUE(up && up->status == 201);
  }
  // Unreadable: a file and a folder; loops; things that are not media.
  chmod(Put("pics/locked.png", Png("locked")).c_str(), 0);
  Put("pics/closed/inside.png", Png("inside"));
  chmod((tree_ + "/pics/closed").c_str(), 0);
  ASSERT_EQ(symlink("..", (tree_ + "/pics/Hades/loop").c_str()), 0);
  ASSERT_EQ(symlink(tree_.c_str(), (tree_ + "/pics/root").c_str()), 0);
  ASSERT_EQ(mkfifo((tree_ + "/pics/pipe.png").c_str(), 0644), 0);
  Put("pics/notes.txt", "not media");
  Put("pics/clip.mp4", Mp4());

  // A dry run decides everything and sends nothing.
  RunResult dry = Run({tree_, "--dry-run"});
  ASSERT_EQ(dry.exit, 0) << dry.err;
  EXPECT_EQ(Stored().size(), 1u);

  RunResult r = Run({tree_, "--jobs", "3"});
  EXPECT_EQ(r.exit, 0) << r.err << r.out;
  std::map<std::string, json> byFile;
  const auto lines = JsonLines(r.out);
  ASSERT_FALSE(lines.empty());
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    byFile[lines[i]["file"].get<std::string>().substr(tree_.size() + 1)] = lines[i];
  }
  const json summary = lines.back();
  EXPECT_EQ(summary["result"], "summary");

  auto expect = [&](const std::string& file, const std::string& result,
                    const std::string& detail = "") {
    SCOPED_TRACE(file);
    ASSERT_TRUE(byFile.contains(file)) << r.out;
    const json& l = byFile[file];
    EXPECT_EQ(l["result"], result) << l;
    if (result == "skipped") {
      EXPECT_TRUE(l["reason"].get<std::string>().starts_with(detail)) << l;
    } else if (result == "uploaded") {
      EXPECT_EQ(l["game"], detail) << l;
    }
  };
  expect("steam/userdata/111/760/remote/620/screenshots/20240131235959_1.jpg", "uploaded",
         "Portal 2");
  expect("steam/userdata/222/760/remote/292030/screenshots/20240201120000_1.png", "uploaded",
         "The Witcher 3");
  expect("pics/Screenshots/shot.png", "uploaded", "");
  expect("steam/userdata/111/760/remote/620/screenshots/thumbnails/20240131235959_1.jpg", "skipped",
         "Steam thumbnail");
  expect("pics/held.png", "skipped", "already stored");
  expect("pics/locked.png", "skipped", "unreadable: open");
  expect("pics/closed", "skipped", "unreadable: open folder");
  expect("pics/pipe.png", "skipped", "unreadable: not a regular file");
  expect("pics/notes.txt", "skipped", "not media");
  expect("pics/clip.mp4", "skipped", "video not allowed");
  expect("steam/steamapps/libraryfolders.vdf", "skipped", "not media");
  // The copy and the original: one is sent (under its own folder's name),
  // the other is its duplicate.
  const bool copyFirst = byFile["pics/Screenshots/copy.webp"]["result"] == "uploaded";
  expect("pics/Hades/2024-05-02_08-09-10.webp", copyFirst ? "skipped" : "uploaded",
         copyFirst ? "duplicate" : "Hades");
  expect("pics/Screenshots/copy.webp", copyFirst ? "uploaded" : "skipped",
         copyFirst ? "" : "duplicate");
  // Nothing was reached through the loops.
  for (const auto& [file, line] : byFile) {
    EXPECT_EQ(file.find("loop/"), std::string::npos) << file;
    EXPECT_FALSE(file.starts_with("pics/root/")) << file;
  }
  // Times: from the names with the local offset, else the modification time.
  EXPECT_TRUE(
      byFile["steam/userdata/111/760/remote/620/screenshots/20240131235959_1.jpg"]["captured_at"]
          .get<std::string>()
          .starts_with("2024-01-31T23:59:59"));
  EXPECT_TRUE(byFile["pics/Screenshots/shot.png"]["captured_at"].get<std::string>().starts_with(
      "2023-03-04T05:06:07"));
  EXPECT_EQ(byFile["pics/Screenshots/shot.png"]["game_label_id"].get<std::string>().size(), 16u);

  EXPECT_EQ(summary["uploaded"], 4);
  EXPECT_EQ(summary["failed"], 0);
  EXPECT_EQ(summary["files"], lines.size() - 1);
  EXPECT_EQ(summary["interrupted"], false);
  EXPECT_EQ(Stored().size(), 5u);  // four sent and the one held before

  // The service filed them by game.
  httplib::Client c("127.0.0.1", port_);
  c.set_basic_auth("u", kKey);
  const std::string gallery = c.Get("/gallery")->body;
  for (const char* game : {"Portal 2", "The Witcher 3"}) {
    EXPECT_NE(gallery.find(std::string("<h2>") + game + "</h2>"), std::string::npos) << game;
  }

  // Again: everything is there now.
  RunResult again = Run({tree_});
  EXPECT_EQ(again.exit, 0) << again.err;
  EXPECT_EQ(JsonLines(again.out).back()["uploaded"], 0);
}

// A path named on the command line that yields nothing because it is not
// there, cannot be read or is neither file nor folder fails the run; the
// other paths are still imported.
// Copies of one picture found in one run go out once, under the strongest
// name whichever copy is read first: a Steam library's name over a folder's,
// a folder's over none, the first path among equals.
TEST_F(Import, CopiesGoOutUnderTheirStrongestName) {
  const std::string steam = tree_ + "/steam";
  Put("steam/steamapps/libraryfolders.vdf",
      "\"libraryfolders\" { \"0\" { \"path\" \"" + steam + "\" } }");
  Put("steam/steamapps/appmanifest_620.acf",
      "\"AppState\" { \"appid\" \"620\" \"name\" \"Portal 2\" }");
  const std::string celeste = Png("celeste"), portal = Png("portal"), tie = Png("tie");
  // Walked first: a date folder (no name), a folder named after another game.
  Put("2024-05/celeste.png", celeste);
  Put("Celeste/celeste.png", celeste);
  Put("misc/celeste.png", celeste);
  Put("Portal Shots/20240131235959_1.png", portal);
  Put("steam/userdata/1/760/remote/620/screenshots/20240131235959_1.png", portal);
  Put("Beta/tie.png", tie);
  Put("Alpha/tie.png", tie);

  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    RunResult r = Run({tree_, "--jobs", jobs, "--dry-run"});
    ASSERT_EQ(r.exit, 0) << r.err;
    std::map<std::string, json> byFile;
    const auto lines = JsonLines(r.out);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      byFile[lines[i]["file"].get<std::string>().substr(tree_.size() + 1)] = lines[i];
    }
    auto sent = [&](const std::string& file, const std::string& game) {
      ASSERT_TRUE(byFile.contains(file)) << r.out;
      EXPECT_EQ(byFile[file]["reason"], "dry run") << byFile[file];
      EXPECT_EQ(byFile[file]["game"], game) << byFile[file];
    };
    auto copy = [&](const std::string& file, const std::string& of) {
      ASSERT_TRUE(byFile.contains(file)) << r.out;
      EXPECT_EQ(byFile[file]["reason"], "duplicate") << byFile[file];
      EXPECT_EQ(byFile[file]["same_as"], tree_ + "/" + of) << byFile[file];
    };
    sent("Celeste/celeste.png", "Celeste");
    copy("2024-05/celeste.png", "Celeste/celeste.png");
    copy("misc/celeste.png", "Celeste/celeste.png");
    sent("steam/userdata/1/760/remote/620/screenshots/20240131235959_1.png", "Portal 2");
    copy("Portal Shots/20240131235959_1.png",
         "steam/userdata/1/760/remote/620/screenshots/20240131235959_1.png");
    sent("Alpha/tie.png", "Alpha");
    copy("Beta/tie.png", "Alpha/tie.png");
  }
  // The upload itself carries that name.
  RunResult r = Run({tree_, "--jobs", "4"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("\"file\":\"" + tree_ + "/Celeste/celeste.png\",\"game\":\"Celeste\""),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Stored().size(), 3u);
}

TEST_F(Import, NamedPathsThatCannotBeReadFail) {
  const std::string ok = Put("Game/ok.png", Png("ok"));
  chmod(Put("locked.png", Png("locked")).c_str(), 0);
  Put("closed/inside.png", Png("inside"));
  chmod((tree_ + "/closed").c_str(), 0);
  ASSERT_EQ(mkfifo((tree_ + "/pipe.png").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/nonexistent", (tree_ + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop", (tree_ + "/loop").c_str()), 0);
  for (const char* named :
       {"no-such-folder", "locked.png", "closed", "pipe.png", "dangling", "loop"}) {
    SCOPED_TRACE(named);
    RunResult r = Run({tree_ + "/" + named, tree_ + "/Game"});
    EXPECT_EQ(r.exit, 1) << r.out << r.err;
    const auto lines = JsonLines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    std::map<std::string, json> byFile;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) byFile[lines[i]["file"]] = lines[i];
    EXPECT_EQ(byFile[tree_ + "/" + named]["result"], "failed") << r.out;
    EXPECT_NE(byFile[ok]["result"], "failed") << r.out;
    EXPECT_EQ(lines.back()["failed"], 1);
  }
}

TEST_F(Import, CtrlCStopsAndASecondRunSendsExactlyTheRest) {
  constexpr int kFiles = 150;
  std::set<std::string> all;
  for (int i = 0; i < kFiles; ++i) {
    const std::string data = Png("f" + std::to_string(i), 100'000);
    Put("Game/f" + std::to_string(1000 + i) + ".png", data);
    all.insert(Sha256Hex(data));
  }
  auto first = Start({tree_, "--jobs", "1"});
  const std::string firstLine = first->ReadLine();
  ASSERT_NE(firstLine.find("\"uploaded\""), std::string::npos) << firstLine;
  first->Signal(SIGINT);
  std::vector<std::string> rest;
  for (std::string l; !(l = first->ReadLine()).empty();) rest.push_back(l);
  EXPECT_EQ(first->Wait(), 130);
  ASSERT_FALSE(rest.empty());
  const json summary = json::parse(rest.back());
  EXPECT_EQ(summary["result"], "summary");
  EXPECT_EQ(summary["interrupted"], true);
  EXPECT_EQ(summary["stopped_by"], "SIGINT");
  const int sent = summary["uploaded"];
  EXPECT_EQ(sent, static_cast<int>(rest.size()));  // the first line plus those before the summary
  ASSERT_LT(sent, kFiles) << "the run ended before the signal";
  EXPECT_EQ(Stored().size(), static_cast<std::size_t>(sent));

  RunResult second = Run({tree_});
  ASSERT_EQ(second.exit, 0) << second.err;
  const json s2 = JsonLines(second.out).back();
  EXPECT_EQ(s2["uploaded"], kFiles - sent);
  EXPECT_EQ(s2["skipped"], sent);
  EXPECT_EQ(Stored(), all);
}

TEST_F(Import, WatchTakesFilesWrittenDuringAndAfterTheFirstPass) {
  std::set<std::string> want;
  for (int i = 0; i < 30; ++i) {
    const std::string data = Png("w" + std::to_string(i), 50'000);
    want.insert(Sha256Hex(data));
    Put("Game/w" + std::to_string(i) + ".png", data);
  }
  auto watch = Start({tree_, "--watch", "--jobs", "1"});
  // Written while the first pass runs, in a folder it may not have reached.
  const std::string during = Png("during");
  Put("Game/zz-during.png", during);
  want.insert(Sha256Hex(during));

  std::map<std::string, int> uploads;  // file -> count
  auto readUntil = [&](std::size_t n) {
    while (uploads.size() < n) {
      const std::string line = watch->ReadLine(20s);
      if (line.empty()) return false;
      const json l = json::parse(line);
      if (l["result"] == "uploaded") ++uploads[l["file"].get<std::string>().substr(tree_.size())];
    }
    return true;
  };
  ASSERT_TRUE(readUntil(31)) << watch->Stderr();

  // After the first pass: a plain write, a file moved in, a new folder, a
  // file written in two parts, and one held open (complete once quiet).
  const std::string plain = Png("plain"), moved = Png("moved"), nested = Png("nested");
  const std::string slow = Png("slow", 200'000);
  Put("Game/plain.png", plain);
  std::ofstream(root_ + "/moved.png", std::ios::binary) << moved;
  ASSERT_EQ(rename((root_ + "/moved.png").c_str(), (tree_ + "/Game/moved.png").c_str()), 0);
  Put("New Game/deeper/nested.png", nested);
  {
    std::ofstream out(tree_ + "/Game/slow.png", std::ios::binary);
    out << slow.substr(0, 1000) << std::flush;
    std::this_thread::sleep_for(500ms);
    out << slow.substr(1000);
  }
  const std::string open = Png("open");
  std::ofstream held(tree_ + "/Game/open.png", std::ios::binary);
  held << open << std::flush;
  for (const auto* d : {&plain, &moved, &nested, &slow, &open}) want.insert(Sha256Hex(*d));

  ASSERT_TRUE(readUntil(36)) << watch->Stderr();
  held.close();  // closing the unchanged file sends nothing more
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(watch->Stop(), 0);
  std::string last, line;
  while (!(line = watch->ReadLine(5s)).empty()) {
    const json l = json::parse(line);
    if (l["result"] == "uploaded") ++uploads[l["file"].get<std::string>().substr(tree_.size())];
    last = line;
  }
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(json::parse(last)["result"], "summary");
  EXPECT_EQ(json::parse(last)["stopped_by"], "SIGTERM");
  EXPECT_EQ(uploads.size(), 36u);
  for (const auto& [file, n] : uploads) EXPECT_EQ(n, 1) << file;
  EXPECT_TRUE(uploads.contains("/New Game/deeper/nested.png"));
  // Only whole files were sent: the half-written one is there in full only.
  EXPECT_EQ(Stored(), want);
}

// --watch on a folder that does not exist yet: it is reported once, its
// nearest existing parent is watched, and once it appears (with folders on
// the way) its files are imported; Steam's thumbnails in it are left out.
TEST_F(Import, WatchAwaitsANamedFolderThatIsNotThereYet) {
  std::system(("mkdir -p '" + tree_ + "'").c_str());
  const std::string shots = tree_ + "/Steam/userdata/1/760/remote/620/screenshots";
  auto watch = Start({shots, "--watch", "--jobs", "1"});
  const std::string first = watch->ReadLine(20s);
  ASSERT_FALSE(first.empty()) << watch->Stderr();
  const json awaited = json::parse(first);
  EXPECT_EQ(awaited["result"], "skipped");
  EXPECT_EQ(awaited["file"], shots);
  EXPECT_TRUE(awaited["reason"].get<std::string>().starts_with("not there yet")) << awaited;

  // Made in steps, as Steam does on the first screenshot of a game.
  std::system(("mkdir -p '" + tree_ + "/Steam/userdata/1/760'").c_str());
  const std::string shot = Jpeg("first shot");
  Put("Steam/userdata/1/760/remote/620/screenshots/20240131235959_1.jpg", shot);
  Put("Steam/userdata/1/760/remote/620/screenshots/thumbnails/20240131235959_1.jpg",
      Jpeg("its thumbnail"));
  std::map<std::string, json> byFile;
  while (byFile.size() < 2) {
    const std::string line = watch->ReadLine(20s);
    ASSERT_FALSE(line.empty()) << watch->Stderr();
    const json l = json::parse(line);
    byFile[l["file"].get<std::string>().substr(shots.size())] = l;
  }
  EXPECT_EQ(byFile["/20240131235959_1.jpg"]["result"], "uploaded");
  EXPECT_EQ(byFile["/thumbnails/20240131235959_1.jpg"]["result"], "skipped");
  EXPECT_EQ(byFile["/thumbnails/20240131235959_1.jpg"]["reason"], "Steam thumbnail");
  EXPECT_EQ(watch->Stop(), 0);
  EXPECT_EQ(Stored(), std::set<std::string>{Sha256Hex(shot)});
}

TEST_F(Import, RefusedKeyStopsTheRunWithTheServersMessage) {
  Put("Game/a.png", Png("a"));
  RunResult wrong = Run({tree_}, "not-the-key");
  EXPECT_EQ(wrong.exit, 1);
  EXPECT_EQ(wrong.err, "server error 401: invalid API key\n");
  EXPECT_EQ(wrong.out, "");

  // The key stops working in the middle of a run: the next upload gets 401
  // and the run ends there, with the message.
  auto watch = Start({tree_, "--watch"});
  ASSERT_NE(watch->ReadLine().find("\"uploaded\""), std::string::npos);
  const int port = port_;
  ASSERT_NO_FATAL_FAILURE(StartServer("another-key", port));
  Put("Game/b.png", Png("b"));
  std::vector<json> lines;
  for (std::string l; !(l = watch->ReadLine(20s)).empty();) lines.push_back(json::parse(l));
  EXPECT_EQ(watch->Wait(), 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["result"], "failed");
  EXPECT_EQ(lines[0]["error"], "server error 401: invalid API key");
  EXPECT_EQ(lines[1]["result"], "summary");
  EXPECT_EQ(lines[1]["stopped_by"], "server error 401: invalid API key");
  EXPECT_NE(watch->Stderr().find("server error 401: invalid API key"), std::string::npos);
}

}  // namespace
