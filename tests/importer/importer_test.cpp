// The importer's parts on their own: the VDF/ACF reader, times from file
// names, Steam's thumbnails, the dedup state, the worker pool, game names
// (Steam libraries, generic folders), the walk over links and loops, and the
// watcher.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/common/timefmt.h"
#include "internal/importer/dedup.h"
#include "internal/importer/game_name.h"
#include "internal/importer/name_time.h"
#include "internal/importer/pool.h"
#include "internal/importer/read.h"
#include "internal/importer/run.h"
#include "internal/importer/thumbnails.h"
#include "internal/importer/walk.h"
#include "internal/importer/watcher.h"
#include "internal/steam/library.h"
#include "internal/steam/vdf.h"

namespace {

using namespace framehold;
using namespace std::string_literals;

// Table-driven: an empty error means the text must parse, otherwise the message must start with
// that text. The checks after the loop reuse cases[0] and cases[2] by index, so new rows belong
// after the first three.
TEST(Vdf, WellFormedAndBrokenDocuments) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // "" when it parses; else the start of the message
  } cases[] = {
      {"manifest",
       "\"AppState\"\n{\n\t\"appid\"\t\t\"440\"\n\t\"name\"\t\t\"Team Fortress 2\"\n}\n", ""},
      {"nested blocks and comments",
       "// written by Steam\n\"libraryfolders\" { \"0\" { \"path\" \"/a\" // here\n \"apps\" { "
       "\"10\" "
       "\"1\" } } }",
       ""},
      {"escapes", R"("k" "a \"q\" \\ b\tc")", ""},
      {"byte-order mark", "\xef\xbb\xbf\"k\" \"v\"", ""},
      {"empty document", "", ""},
      {"CRLF line ends", "\"a\"\r\n{\r\n\"b\" \"c\"\r\n}\r\n", ""},
      {"unquoted key", "AppState { \"a\" \"b\" }", "line 1: expected a quoted key"},
      {"unquoted value", "\"a\" b", "line 1: expected a quoted value"},
      {"key without value", "\"a\" { \"b\" }", "line 1: expected a quoted value"},
      {"key at the end", "\"a\"", "line 1: key without a value"},
      {"unclosed block", "\"a\"\n{\n\"b\" \"c\"\n", "line 4: unexpected end inside a block"},
      {"stray closing brace", "\"a\" \"b\"\n}", "line 2: '}' without a block"},
      {"unterminated string", "\"a\" \"b", "line 1: unterminated string"},
      {"line break in a string", "\"a\" \"b\nc\"", "line 1: line break inside a string"},
      {"unknown escape", R"("a" "\q")", "line 1: unknown escape"},
      {"NUL byte", "\"a\" \"b\0\""s, "line 1: NUL byte"},
      {"nested too deep",
       std::string(40 * 4, ' ')
           .replace(0, 0,
                    [] {
                      // Forty openers of six characters each land in front of the 160 spaces,
                      // because replace(0, 0, ...) inserts without removing anything. No block is
                      // closed, so a parser without a depth limit would report an unexpected end
                      // instead of the expected message.
                      std::string s;
                      for (int i = 0; i < 40; ++i) s += "\"k\" { ";
                      return s;
                    }()),
       "line 1: blocks nested too deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = steam::ParseVdf(c.text);
    if (c.error.empty()) {
      // The conditional keeps error() from being called on a document that parsed.
      EXPECT_TRUE(doc) << (doc ? "" : doc.error().Text());
    } else {
      ASSERT_FALSE(doc);
      // Only the start is compared, so the rest of a message can change without breaking this
      // table.
      EXPECT_TRUE(doc.error().Text().starts_with(c.error)) << doc.error().Text();
    }
  }
  // Parsed again because the documents from the loop are gone. From here on the values matter, not
  // just whether the text is accepted.
  auto doc = steam::ParseVdf(cases[0].text);
  ASSERT_TRUE(doc);
  const steam::VdfNode* app = doc->Find("appstate");  // keys ignore case
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->Text("NAME"), "Team Fortress 2");
  // A missing key gives an empty string rather than a failure, so a caller of Text cannot tell it
  // from a key with an empty value.
  EXPECT_EQ(app->Text("missing"), "");
  // The input is a raw string, so its backslashes reach the parser as written; the result must
  // hold a real quote, one backslash and a real tab.
  EXPECT_EQ(steam::ParseVdf(cases[2].text)->Text("k"), "a \"q\" \\ b\tc");
}

// Names carry no zone, so the result depends on the local one. With Berlin fixed, the January
// names must come out at +01:00 and the May and July ones at +02:00, which shows the offset is
// taken for the date in the name and not for today.
TEST(TimeFromName, CameraAndSteamStyles) {
  ASSERT_EQ(setenv("TZ", "Europe/Berlin", 1), 0);
  // Makes the C library pick up the changed TZ before any name is converted.
  tzset();
  struct Case {
    const char* name;
    const char* want;  // RFC 3339, or "" for none
  } cases[] = {
      {"20240131235959_1.png", "2024-01-31T23:59:59+01:00"},
      {"20240701120000_12.jpg", "2024-07-01T12:00:00+02:00"},
      {"2024-01-31_23-59-59.png", "2024-01-31T23:59:59+01:00"},
      {"Screenshot from 2024-05-02 08-09-10.png", "2024-05-02T08:09:10+02:00"},
      {"Screenshot_2024-05-02_08.09.10.png", "2024-05-02T08:09:10+02:00"},
      {"IMG_20240502_080910.jpg", "2024-05-02T08:09:10+02:00"},
      {"Screenshot_20240502-080910.png", "2024-05-02T08:09:10+02:00"},
      {"2024-05-02T08:09:10.png", "2024-05-02T08:09:10+02:00"},
      {"shot 2024.05.02 08.09.10.png", "2024-05-02T08:09:10+02:00"},
      {"no date here.png", ""},
      {"2024-02-30_10-00-00.png", ""},  // no such day
      {"2024-01-31_24-00-00.png", ""},  // no such hour
      {"120240131235959_1.png", ""},    // digits run on before
      {"202401312359590.png", ""},      // and after
      {"2024-01-31.png", ""},           // a date without a time
      {"2024-01_31-10-00-00.png", ""},  // mixed separators in the date
      {"1234567890123.png", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = importer::TimeFromName(c.name);
    EXPECT_EQ(t ? common::Rfc3339(*t) : "", c.want);
  }
  // TZ belongs to the whole process, so it must not leak into later tests. The loop above uses
  // EXPECT, not ASSERT, so a failing row still gets here.
  unsetenv("TZ");
  tzset();
}

// The decision rests on the shape of the path alone; none of these files exist. The image must sit
// directly in thumbnails, below a numeric app id and the 760 folder. A path may also begin at
// userdata, with nothing before it.
TEST(SteamThumbnail, OnlyTheThumbnailsOfAScreenshotsFolder) {
  struct Case {
    const char* path;
    bool thumbnail;
  } cases[] = {
      {"/h/Steam/userdata/1/760/remote/620/screenshots/thumbnails/20240101000000_1.jpg", true},
      {"userdata/1/760/remote/620/screenshots/thumbnails/a.jpg", true},
      {"/h/Steam/userdata/1/760/remote/620/screenshots/20240101000000_1.jpg", false},
      {"/h/Steam/userdata/1/760/remote/620/screenshots/thumbnails", false},
      {"/h/Steam/userdata/1/760/remote/620/screenshots/thumbnails/deeper/a.jpg", false},
      {"/h/Steam/userdata/1/760/remote/x620/screenshots/thumbnails/a.jpg", false},
      {"/h/Steam/userdata/1/761/remote/620/screenshots/thumbnails/a.jpg", false},
      {"/h/Pictures/thumbnails/a.jpg", false},
      {"thumbnails/a.jpg", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(importer::IsSteamThumbnail(c.path), c.thumbnail) << c.path;
}

TEST(Dedup, StoredDuplicateAndReleased) {
  // The constructor takes the hashes already held; Take is then asked once per file, with its hash
  // and path.
  importer::Dedup d({"held"});
  EXPECT_EQ(d.Take("held", "/a").outcome, importer::Dedup::Outcome::Stored);
  EXPECT_EQ(d.Take("new", "/b").outcome, importer::Dedup::Outcome::Send);
  // The hash was handed out to "/b" one line up, so a second path with it is a duplicate even
  // though no upload has been confirmed yet. firstPath tells the caller which file it is a copy
  // of.
  const auto dup = d.Take("new", "/c");
  EXPECT_EQ(dup.outcome, importer::Dedup::Outcome::Duplicate);
  EXPECT_EQ(dup.firstPath, "/b");
  // The first send failed: the next copy goes.
  d.Release("new");
  // Without the release this would be a duplicate of "/b", and a picture whose first upload failed
  // would not go out through its copies.
  EXPECT_EQ(d.Take("new", "/c").outcome, importer::Dedup::Outcome::Send);
}

// Strongest returns an index into the list it is given. Each row with several copies wants index
// 1, so simply picking the first one fails. In the Alpha and Beta row both names come from
// folders, and "/a/Alpha/x.png" wins because it sorts before "/b/Beta/x.png".
TEST(Strongest, SteamThenFolderThenNoneThenPathOrder) {
  using importer::NameSource;
  struct Case {
    std::vector<importer::Copy> copies;
    std::size_t want;
  };
  const Case cases[] = {
      {{{"/a", NameSource::None}}, 0},
      {{{"/a/2024/x.png", NameSource::None}, {"/a/Celeste/x.png", NameSource::Folder}}, 1},
      {{{"/b/Hades/x.png", NameSource::Folder},
        {"/s/userdata/1/760/remote/1145360/screenshots/x.png", NameSource::Steam},
        {"/a/x.png", NameSource::None}},
       1},
      {{{"/b/Beta/x.png", NameSource::Folder}, {"/a/Alpha/x.png", NameSource::Folder}}, 1},
      {{{"/a/x.png", NameSource::Given}, {"/a/b.png", NameSource::Given}}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(importer::Strongest(c.copies), c.want) << c.copies.front().path;
  }
}

// One worker is held inside its job until the test sets release, which fixes what is running and
// what is still queued at the moment of the stop.
TEST(Pool, EachVersionOnceAndAStopLetsRunningWorkFinish) {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> started, finished;
  bool release = false;
  // Runs on the worker's thread. The mutex, the condition variable and the lists are declared
  // before the pool, so they are destroyed after it.
  importer::Pool pool(1, [&](const std::string& path) {
    std::unique_lock lock(mu);
    started.push_back(path);
    cv.notify_all();
    // Waiting gives up the lock, so the test can look at started while this job is still running.
    cv.wait(lock, [&] { return release; });
    finished.push_back(path);
  });
  struct stat v1 {
  }, v2{};
  // Both structs are zeroed, so the size is the only thing that tells the two versions apart.
  v1.st_size = 1;
  v2.st_size = 2;
  EXPECT_TRUE(pool.Offer("/a", v1));
  EXPECT_FALSE(pool.Offer("/a", v1));  // the same version again
  EXPECT_TRUE(pool.Offer("/a", v2));   // rewritten
  EXPECT_TRUE(pool.Offer("/b", v1));
  {
    std::unique_lock lock(mu);
    // The stop must not come before the worker has picked up "/a"; otherwise that entry could be
    // dropped with the rest and nothing would have started.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return !started.empty(); }));
  }
  // The one worker runs "/a": a stop drops the rest and lets it finish.
  pool.Stop("SIGINT");
  // A second stop does not replace the reason: StopReason still gives "SIGINT" at the end.
  pool.Stop("later");
  EXPECT_FALSE(pool.Offer("/c", v1));
  // On a stopped pool this returns true at once; if it really slept, the test would hang for an
  // hour.
  EXPECT_TRUE(pool.SleepUnlessStopped(std::chrono::hours(1)));
  {
    std::lock_guard lock(mu);
    // Set only after the stop, so the worker cannot finish "/a" early and move on to the next
    // entry. It must also come before Join, which would otherwise wait for a job that cannot end.
    release = true;
  }
  cv.notify_all();
  pool.Join();
  // A single "/a" shows that its second version and "/b", both accepted earlier, were dropped from
  // the queue.
  EXPECT_EQ(started, std::vector<std::string>{"/a"});
  EXPECT_EQ(finished, std::vector<std::string>{"/a"});
  EXPECT_EQ(pool.StopReason(), "SIGINT");
}

// Close is the counterpart of Stop: it refuses new paths too, but everything already queued still
// runs.
TEST(Pool, CloseRunsWhatIsQueued) {
  std::mutex mu;
  std::vector<std::string> done;
  importer::Pool pool(3, [&](const std::string& path) {
    std::lock_guard lock(mu);
    done.push_back(path);
  });
  struct stat st {};
  for (const char* p : {"/1", "/2", "/3", "/4", "/5"}) pool.Offer(p, st);
  pool.Close();
  EXPECT_FALSE(pool.Offer("/6", st));
  pool.Join();
  // Three workers finish in any order, so the list is sorted before it is compared.
  std::sort(done.begin(), done.end());
  EXPECT_EQ(done, (std::vector<std::string>{"/1", "/2", "/3", "/4", "/5"}));
  // Closed does not count as stopped, so the sleep runs its full time and returns false.
  EXPECT_FALSE(pool.SleepUnlessStopped(std::chrono::milliseconds(1)));
}

// Gives each test its own temporary folder, with Put to fill it and the whole tree removed
// afterwards.
class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/framehold-importer-XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  // rm removes symbolic links without following them, so the loops made by the walk test do not
  // trouble it.
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  std::string Put(const std::string& rel, const std::string& data = "x") {
    const std::string p = root_ + "/" + rel;
    // The path is placed between single quotes in a shell command, so names given to Put must not
    // contain one.
    std::system(("mkdir -p \"$(dirname '" + p + "')\"").c_str());
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // Put returns. The watcher tests count on that close.
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }
  std::string root_;
};

TEST_F(Tree, GameNamesFromSteamLibrariesFoldersAndNothing) {
  // Steam in one place, a second library elsewhere; the manifests of two
  // games, one in each library.
  const std::string steam = root_ + "/home/.steam/steam";
  // Known only through entry "1" of the library list below. Screenshots of a game installed here
  // still lie under the first folder's userdata, so its name is found only by following that list.
  const std::string second = root_ + "/games/SteamLibrary";
  Put(".steam-dummy");
  Put("home/.steam/steam/steamapps/libraryfolders.vdf",
      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam +
          "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + second + "\"\n\t}\n}\n");
  Put("home/.steam/steam/steamapps/appmanifest_620.acf",
      "\"AppState\"\n{\n\t\"appid\"\t\t\"620\"\n\t\"name\"\t\t\"Portal 2\"\n}\n");
  Put("games/SteamLibrary/steamapps/appmanifest_292030.acf",
      "\"AppState\" { \"appid\" \"292030\" \"name\" \"The Witcher 3: Wild Hunt\" }");
  // A manifest that does not parse, and one for another app id.
  Put("games/SteamLibrary/steamapps/appmanifest_440.acf", "\"AppState\" { \"name\" ");
  // The file name says 570 and the content 571; such a manifest must not supply a name for either
  // reading of the path.
  Put("games/SteamLibrary/steamapps/appmanifest_570.acf",
      "\"AppState\" { \"appid\" \"571\" \"name\" \"Wrong\" }");

  // An empty given name means that names are worked out from the path.
  importer::GameNamer namer("");
  const std::string shots = steam + "/userdata/1234/760/remote/";
  EXPECT_EQ(namer.For(shots + "620/screenshots/20240101000000_1.jpg"), "Portal 2");
  EXPECT_EQ(namer.For(shots + "292030/screenshots/y.jpg"), "The Witcher 3: Wild Hunt");
  EXPECT_EQ(namer.For(shots + "440/screenshots/x.jpg"), "");  // broken manifest, generic folder
  EXPECT_EQ(namer.For(shots + "570/screenshots/x.jpg"), "");
  EXPECT_EQ(namer.For(root_ + "/Elden Ring/x.png"), "Elden Ring");
  // Only the folder directly above the file counts: a generic one ends the search, and "Elden
  // Ring" a level higher is not used.
  EXPECT_EQ(namer.For(root_ + "/Elden Ring/Screenshots/x.png"), "");
  EXPECT_EQ(namer.For(root_ + "/Pictures/2024-05/x.png"), "");
  EXPECT_EQ(namer.For("x.png"), "");
  // A given name wins even where the path would lead to a Steam manifest.
  EXPECT_EQ(importer::GameNamer("Given").For(shots + "620/screenshots/a.jpg"), "Given");

  // Case does not matter, and a name made up only of a year, month or day is generic with dashes,
  // underscores or no separator. An empty name is generic as well.
  for (const char* generic : {"Screenshots", "SCREENSHOTS", "Pictures", "Desktop", "2024",
                              "2024-05", "2024-05-31", "20240531", "2024_05_31", ""}) {
    EXPECT_TRUE(importer::IsGenericFolder(generic)) << generic;
  }
  // A year inside a longer name does not make the folder generic.
  for (const char* game : {"Portal 2", "Hades", "Doom 1993", "1990s shooters"}) {
    EXPECT_FALSE(importer::IsGenericFolder(game)) << game;
  }

  auto shot = steam::ScreenshotLayout("/a/Steam/userdata/1/760/remote/620/screenshots/x.jpg");
  ASSERT_TRUE(shot);
  // The root is everything before "/userdata", the place from which the Steam libraries can be
  // looked up.
  EXPECT_EQ(shot->root, "/a/Steam");
  EXPECT_EQ(shot->appid, "620");
  // The path must name a file inside screenshots; the folder itself does not match.
  EXPECT_FALSE(steam::ScreenshotLayout("/a/userdata/1/760/remote/620/screenshots"));
  EXPECT_FALSE(steam::ScreenshotLayout("/a/userdata/x/760/remote/620/screenshots/a.jpg"));
  EXPECT_FALSE(steam::ScreenshotLayout("/a/userdata/1/761/remote/620/screenshots/a.jpg"));
}

// Entries come in name order and each real file or folder is taken once, under the first path that
// reaches it. "one-again.png" sorts before "one.png", as '-' comes before '.', so the link is
// reported and the file it points to is not.
TEST_F(Tree, WalkFollowsLinksOnceAndSurvivesLoops) {
  Put("a/one.png");
  Put("a/b/two.png");
  Put("c/three.png");
  ASSERT_EQ(symlink("..", (root_ + "/a/b/up").c_str()), 0);           // a loop
  ASSERT_EQ(symlink(root_.c_str(), (root_ + "/a/root").c_str()), 0);  // another
  ASSERT_EQ(symlink((root_ + "/c").c_str(), (root_ + "/a/c-link").c_str()), 0);
  ASSERT_EQ(symlink((root_ + "/a/one.png").c_str(), (root_ + "/a/one-again.png").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent", (root_ + "/a/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((root_ + "/a/pipe").c_str(), 0644), 0);

  std::vector<std::string> files, skipped, folders;
  importer::WalkVisitor v;
  v.folder = [&](const std::string& d) { folders.push_back(d.substr(root_.size())); };
  v.file = [&](const std::string& p, const struct stat&) {
    files.push_back(p.substr(root_.size()));
  };
  v.skipped = [&](const std::string& p, const common::Error&) {
    skipped.push_back(p.substr(root_.size()));
  };
  const std::vector<std::string> roots = {root_ + "/a", root_ + "/c"};
  importer::Walk(roots, v);
  // c is reached through the link first and not again as a root.
  EXPECT_EQ(files,
            (std::vector<std::string>{"/a/b/two.png", "/a/c-link/three.png", "/a/one-again.png"}));
  // What cannot be imported is reported, while things already seen, such as "/a/b/up" and
  // "/a/one.png", appear in none of the three lists.
  EXPECT_EQ(skipped, (std::vector<std::string>{"/a/dangling", "/a/pipe"}));
  // "/a/root" is listed because the folder above the two roots had not been visited before. Inside
  // it, a and c are already known, so the walk goes no deeper.
  EXPECT_EQ(folders, (std::vector<std::string>{"/a", "/a/b", "/a/c-link", "/a/root"}));
}

TEST_F(Tree, StableReadReturnsOneVersion) {
  const std::string p = Put("f.bin", std::string(100000, 'a'));
  auto snap = importer::ReadStable(p, 1 << 20);
  ASSERT_TRUE(snap) << snap.error().Text();
  EXPECT_EQ(snap->bytes.size(), 100000u);
  // The limit of 1000 bytes is far below the file's 100000, and the error carries its own code so
  // that callers can tell it from a failed read.
  auto big = importer::ReadStable(p, 1000);
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().Has(importer::kCodeTooLarge));
  // A file whose bytes do not match its size and time from one look to the
  // next is never returned (a /proc file shows size 0 and holds more).
  auto moving = importer::ReadStable("/proc/self/status", std::size_t{1} << 20, 2);
  ASSERT_FALSE(moving);
  EXPECT_TRUE(moving.error().Has(importer::kCodeUnstable)) << moving.error().Text();
}

// Polls the watcher until `done` holds for what it found, at most 30 s.
template <typename Done>
bool WatchUntil(importer::Watcher& w, std::vector<std::string>& complete,
                std::vector<std::string>& folders, Done done) {
  // The condition is tested before each poll and once more on return, so a condition that counts
  // its own calls must stay true once it has become true.
  for (int i = 0; i < 300 && !done(); ++i) {
    auto found = w.Next(-1, std::chrono::milliseconds(100));
    complete.insert(complete.end(), found.complete.begin(), found.complete.end());
    folders.insert(folders.end(), found.folders.begin(), found.folders.end());
  }
  return done();
}

TEST_F(Tree, WatcherTakesClosedFilesAndQuietOnes) {
  importer::Watcher w(std::chrono::milliseconds(300));
  ASSERT_TRUE(w.Ok());
  // The watch has to be in place before the files are made, since the test relies on seeing them
  // appear.
  ASSERT_TRUE(w.Add(root_));
  std::vector<std::string> complete, folders;
  Put("closed.png");
  std::system(("mkdir '" + root_ + "/sub'").c_str());
  // Written and held open: complete once unchanged for the quiet time.
  std::ofstream held(root_ + "/held.png");
  // The flush hands the bytes to the system while the stream stays open, so no close announces
  // this file and only the 300 ms of quiet can complete it.
  held << "data" << std::flush;
  EXPECT_TRUE(WatchUntil(w, complete, folders, [&] {
    return complete.size() == 2 && folders.size() == 1;
  })) << complete.size();
  // The closed file and the quiet one are completed by different rules, so their order is not part
  // of what is tested.
  std::sort(complete.begin(), complete.end());
  EXPECT_EQ(complete, (std::vector<std::string>{root_ + "/closed.png", root_ + "/held.png"}));
  EXPECT_EQ(folders, std::vector<std::string>{root_ + "/sub"});
}

// A path that is not there yet is handed back once it appears, however many
// folders on the way are made after the watch began; files made in the
// folders on the way are none of the import's business.
TEST_F(Tree, WatcherAwaitsAPathThatIsNotThereYet) {
  importer::Watcher w(std::chrono::milliseconds(300));
  const std::string awaited = root_ + "/later/deeper/Shots";
  // Succeeds although three levels, later, deeper and Shots, are all missing.
  ASSERT_TRUE(w.Await(awaited));
  EXPECT_EQ(w.Awaiting(), 1u);
  std::vector<std::string> complete, folders;
  // Lands in the folder that is watched only for the sake of the way down, so it must not turn up
  // in complete.
  Put("stray.png");
  std::system(("mkdir '" + root_ + "/later'").c_str());
  int polls = 0;  // half a second: nothing comes of it
  // The condition becomes true on its sixth call, so five polls of up to 100 ms each are made.
  WatchUntil(w, complete, folders, [&] { return ++polls > 5; });
  EXPECT_TRUE(folders.empty());
  Put("later/deeper/other.png");
  std::system(("mkdir '" + awaited + "'").c_str());
  EXPECT_TRUE(WatchUntil(w, complete, folders, [&] { return !folders.empty(); }));
  // Just the awaited folder is handed back, not "later" or "deeper", which were made on the way to
  // it.
  EXPECT_EQ(folders, std::vector<std::string>{awaited});
  EXPECT_TRUE(complete.empty());
  // Once handed back, the path is no longer awaited.
  EXPECT_EQ(w.Awaiting(), 0u);
}

// Folders made while the watch moves down to the nearest one that exists
// (after that one was found, before its watch holds) are still seen: another
// thread makes the chain a folder at a time, round after round.
TEST_F(Tree, WatcherKeepsUpWithAChainMadeWhileItMovesDown) {
  // The gap between finding a folder and watching it is short and depends on timing, so many
  // rounds are run, each with a fresh folder and a fresh watcher.
  for (int round = 0; round < 300; ++round) {
    const std::string base = root_ + "/r" + std::to_string(round);
    ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
    importer::Watcher w(std::chrono::milliseconds(300));
    const std::string awaited = base + "/a/b/c/d/e/f/g/h";
    // Comes before the thread starts, so base is the nearest existing folder and all eight levels
    // appear during the watch.
    ASSERT_TRUE(w.Await(awaited));
    std::thread maker([&] {
      std::string path = base;
      for (const char* part : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
        path = path + "/" + part;
        (void)::mkdir(path.c_str(), 0755);
      }
    });
    std::vector<std::string> folders;
    // At most 40 polls of 50 ms, about two seconds a round; a folder that was missed shows up as
    // an empty list.
    for (int i = 0; i < 40 && folders.empty(); ++i) {
      auto found = w.Next(-1, std::chrono::milliseconds(50));
      folders.insert(folders.end(), found.folders.begin(), found.folders.end());
    }
    // Must come before the assertion, which leaves the function when it fails: destroying a thread
    // that has not been joined ends the whole program. The thread also uses base by reference.
    maker.join();
    ASSERT_EQ(folders, std::vector<std::string>{awaited}) << "round " << round;
  }
}

}  // namespace
