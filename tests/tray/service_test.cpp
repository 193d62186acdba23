/*
 * Exercises the tray service as the page and the main program use it: loading settings, saving a
 * key, changing the shortcut, capturing, and shutting down. Tests prepare the fakes in a Rig,
 * start the service, call it, and then compare both the State it reports and what reached the
 * fakes. The number of engine starts, the registered combinations and the store's save count show
 * whether a refused change left everything as it was. Slow work is arranged by holding or failing
 * media replies, and tests wait for a request to arrive before they take the next step. Faults
 * meant to strike a running service are set after Start, the others before it.
 */
#include "internal/tray/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "internal/api/client.h"
#include "internal/common/log.h"
#include "internal/hotkey/desktop_shortcut.h"
#include "internal/shortcut/shortcut.h"
#include "tests/support/loopback_server.h"
#include "tests/tray/fakes.h"

namespace framehold::tray {
namespace {

using namespace testing;

// Takes the parser's own message, so tests check that it is passed on unchanged without repeating
// its wording. The text must be one that does not parse.
std::string ParseError(std::string_view text) { return shortcut::Parse(text).error().Text(); }

// Log lines written while alive, from any thread, without the time prefix.
class LogLines {
 public:
  LogLines() {
    // The sink shares ownership of the lines, so a thread still inside it while this object is
    // destroyed writes to memory that is alive.
    common::SetLogSink([lines = lines_](std::string_view line) {
      std::lock_guard lock(lines->mu);
      line.remove_suffix(line.ends_with('\n') ? 1 : 0);
      // substr throws when it starts beyond the end, so a line shorter than the 20 character
      // prefix is clamped and gives an empty text.
      lines->text.emplace_back(line.substr(std::min<std::size_t>(20, line.size())));
    });
  }
  ~LogLines() { common::SetLogSink({}); }
  std::size_t Count() const { return Lines().size(); }
  std::vector<std::string> Lines() const {
    std::lock_guard lock(lines_->mu);
    return lines_->text;
  }

 private:
  struct Lines_ {
    std::mutex mu;
    std::vector<std::string> text;
  };
  std::shared_ptr<Lines_> lines_ = std::make_shared<Lines_>();
};

// Authorization headers of the uploads that reached the media service.
std::vector<std::string> UploadKeys(Media& media) {
  std::vector<std::string> keys;
  for (const std::string& r : media.Requests()) {
    if (testutil::RequestLine(r).starts_with("POST /v1/media ")) {
      keys.push_back(testutil::HeaderValue(r, "Authorization"));
    }
  }
  return keys;
}

TEST(New, RemovesEveryTrailingSlashAndOpensPagesBelowTheBase) {
  Rig rig;
  auto s = rig.Start("http://media.test:8787///");
  EXPECT_EQ(s->GetState().ServerURL, "http://media.test:8787");
  // A path gets a slash only if it has none: "gallery" and "/billing" both end up one slash below
  // the base, and "" becomes "/". Nothing else is touched, so "//twice" keeps both slashes and the
  // blank and %41 are not escaped or decoded.
  for (const char* path : {"gallery", "/billing", "", "/", "a b?x=%41", "//twice"}) {
    EXPECT_TRUE(s->OpenPage(path).has_value()) << path;
  }
  EXPECT_EQ(rig.shell->Opened(),
            (std::vector<std::string>{"http://media.test:8787/gallery",
                                      "http://media.test:8787/billing", "http://media.test:8787/",
                                      "http://media.test:8787/", "http://media.test:8787/a b?x=%41",
                                      "http://media.test:8787//twice"}));
}

TEST(OpenPage, ABrowserThatCannotStartGivesTheShellsError) {
  Rig rig;
  rig.shell->openFails = "open http://x/gallery: no default browser";
  auto s = rig.Start("http://x");
  auto st = s->OpenPage("gallery");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "open http://x/gallery: no default browser");
}

TEST(State, UnconfiguredWithoutFileOrKey) {
  Rig rig;
  auto s = rig.Start();
  EXPECT_EQ(s->GetState(),
            (State{.Configured = false, .ServerURL = rig.media.URL(), .Shortcut = "f11"}));
  // Without a key no engine is started, which is why usage and captures answer "not configured".
  EXPECT_TRUE(rig.Starts().empty());
  EXPECT_EQ(s->GetUsage().error().Text(), "not configured");
  EXPECT_EQ(s->CaptureNow().error().Text(), "not configured");
  EXPECT_TRUE(rig.journal->Entries().empty());  // the window stayed as it was
  EXPECT_FALSE(s->DialogOpen());
}

// A configuration that cannot be read (a damaged file, a locked keyring) is
// logged once and shown; nothing the page does may then save over it, and
// the service keeps trying until it loads.
TEST(Load, AFailureIsShownRefusesChangesAndIsTriedAgain) {
  Rig rig;
  rig.disk->stored = {"key", "ctrl+shift+s"};
  rig.disk->loadFails = true;
  LogLines log;
  // Start does not wait for the load here because loadFails is set, so the failure is awaited by
  // polling below.
  auto s = rig.Start();
  // One deadline covers all the loops of this test, so together they take at most kPatience before
  // the checks fail.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!s->GetState().ShortcutError.starts_with("settings cannot be read") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  const std::string why = "open /x/config.json: Permission denied";
  State st = s->GetState();
  EXPECT_FALSE(st.Configured);
  EXPECT_EQ(st.ShortcutError, "settings cannot be read, will try again: " + why);
  // The plus turns each lambda into a plain function pointer; two lambdas have different types and
  // could not share one list.
  for (auto change : {+[](Service& svc) { return svc.SetShortcut("f9"); },
                      +[](Service& svc) { return svc.SaveAPIKey("other"); }}) {
    auto refused = change(*s);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().Text(),
              "the settings are not changed until they can be read: " + why);
  }
  // The stored key and shortcut are intact only because both changes were refused before they
  // reached the store.
  EXPECT_EQ(rig.disk->Saves(), 0);
  EXPECT_EQ(rig.disk->Stored().APIKey, "key");
  EXPECT_TRUE(rig.Starts().empty());

  // Polls try again (each new reason is logged once, the same one not again).
  while (rig.disk->Loads() < 3 && std::chrono::steady_clock::now() < deadline) {
    (void)s->GetState();
    std::this_thread::sleep_for(5ms);
  }
  // At least three loads have failed by now with the same reason, and it was logged once.
  EXPECT_EQ(log.Count(), 1u);
  rig.disk->FailLoads(false);
  while (!s->WaitLoaded(10ms) && std::chrono::steady_clock::now() < deadline) (void)s->GetState();
  EXPECT_EQ(s->GetState(),
            (State{.Configured = true, .ServerURL = rig.media.URL(), .Shortcut = "ctrl+shift+s"}));
  // The failed loads started nothing; the first one that worked started exactly one engine.
  ASSERT_EQ(rig.Starts().size(), 1u);
  EXPECT_EQ(rig.Starts()[0].key, "key");
  // Changes are accepted again once the settings are known, and writing the shortcut leaves the
  // key alone.
  ASSERT_TRUE(s->SetShortcut("f9").has_value());
  EXPECT_EQ(rig.disk->Stored().APIKey, "key");
  EXPECT_EQ(rig.disk->Stored().Shortcut, "f9");
}

// A Secret Service that answers late holds up neither start-up nor polls:
// the key arrives when it answers.
TEST(Load, ALateAnswerDoesNotHoldUpStartUp) {
  Rig rig;
  rig.disk->stored = {"key", ""};
  rig.disk->loadHeld = true;
  auto s = rig.Start();  // returns while the load waits
  // The state already has a usable answer: the default shortcut, and a note in ShortcutError that
  // reading is not finished.
  EXPECT_EQ(s->GetState(), (State{.ServerURL = rig.media.URL(),
                                  .Shortcut = "f11",
                                  .ShortcutError = "reading the settings"}));
  // Accepting a change now could overwrite settings that have not been seen yet.
  EXPECT_EQ(s->SetShortcut("f9").error().Text(),
            "the settings are still being read; try again in a moment");
  rig.disk->LetLoad();
  ASSERT_TRUE(s->WaitLoaded(kPatience));
  EXPECT_TRUE(s->GetState().Configured);
  EXPECT_EQ(s->GetState().ShortcutError, "");
  // The stored shortcut is empty, so the default f11 is what the late engine registers.
  EXPECT_EQ(rig.keyboard->Registered(), std::set<Combo>{ComboOf("f11")});
}

TEST(State, ListeningShowsLiveCounters) {
  Rig rig;
  rig.disk->stored = {"key", "ctrl+shift+s"};
  auto s = rig.Start();
  ASSERT_EQ(rig.Starts().size(), 1u);
  // The engine gets its URL, key and combination from the loaded configuration, as recorded by the
  // rig's start function.
  EXPECT_EQ(rig.Starts()[0].url, rig.media.URL());
  EXPECT_EQ(rig.Starts()[0].key, "key");
  EXPECT_EQ(rig.Starts()[0].combination, "ctrl+shift+s");
  EXPECT_EQ(rig.keyboard->Registered(), std::set<Combo>{ComboOf("ctrl+shift+s")});
  EXPECT_EQ(s->GetState(),
            (State{.Configured = true, .ServerURL = rig.media.URL(), .Shortcut = "ctrl+shift+s"}));

  ASSERT_TRUE(s->CaptureNow().has_value());
  // CaptureNow has waited for the upload, so nothing is pending. The game and the time come from
  // the fake foreground window and the fixed clock.
  EXPECT_EQ(s->GetState(), (State{.Configured = true,
                                  .ServerURL = rig.media.URL(),
                                  .Shortcut = "ctrl+shift+s",
                                  .Captured = 1,
                                  .Uploaded = 1,
                                  .LastGame = "Chess Quest",
                                  .LastAt = "2025-06-01T14:03:07+02:00"}));
}

TEST(State, DeafEngineSaysWhyAndStillCaptures) {
  Rig rig;
  rig.disk->stored = {"key", ""};
  // Held before Start, so the first registration of f11 is already refused.
  rig.keyboard->HoldElsewhere("f11");
  auto s = rig.Start();
  State st = s->GetState();
  EXPECT_TRUE(st.Configured);
  EXPECT_EQ(st.Shortcut, "f11");
  EXPECT_EQ(st.ShortcutError,
            "f11 is not listening: hotkey: failed to register, another application holds this "
            "combination");

  // Only the hotkey is missing: the engine exists, so captures from the page and usage requests
  // work.
  ASSERT_TRUE(s->CaptureNow().has_value());
  EXPECT_EQ(s->GetState().Uploaded, 1);
  EXPECT_TRUE(s->GetUsage().has_value());
}

// A Wayland desktop's word on a registered combination reaches the page; a
// desktop that did not bind it for Wayland windows is no refusal (the X11
// grab listens), so SetShortcut keeps the new combination.
TEST(State, TheDesktopsReportOnARegisteredCombination) {
  Rig rig;
  rig.disk->stored = {"key", ""};
  rig.keyboard->Reports(
      "f11", {.listening = true, .problem = "", .hint = "the desktop's global shortcut F11"});
  rig.keyboard->Reports("ctrl+shift+s",
                        {.listening = false, .problem = "the desktop did not bind", .hint = ""});
  auto s = rig.Start();
  State st = s->GetState();
  EXPECT_EQ(st.ShortcutError, "");
  EXPECT_EQ(st.ShortcutHint, "the desktop's global shortcut F11");

  // The registration itself succeeds, and that decides the result. The report about the binding
  // only affects what the state shows.
  ASSERT_TRUE(s->SetShortcut("ctrl+shift+s").has_value());
  st = s->GetState();
  EXPECT_EQ(st.Shortcut, "ctrl+shift+s");
  EXPECT_EQ(st.ShortcutError, "the desktop did not bind");
  EXPECT_EQ(st.ShortcutHint, "");
  EXPECT_EQ(rig.disk->Stored().Shortcut, "ctrl+shift+s");
}

// The desktop's keyboard settings as GNOME keeps them: Framehold's entry only.
class FakeDesktopShortcut : public hotkey::DesktopShortcut {
 public:
  std::string Desktop() const override { return "GNOME"; }
  common::Result<hotkey::DesktopEntry> Show() override {
    std::lock_guard lock(mu);
    return entry;
  }
  common::Status Add(std::string_view combination) override {
    std::lock_guard lock(mu);
    // Counts calls, so a test can tell an entry left alone from one that was written again.
    ++adds;
    entry = {true, "accel:" + std::string(combination), "framehold --capture"};
    return {};
  }
  common::Status Remove() override {
    std::lock_guard lock(mu);
    entry = {};
    return {};
  }
  std::mutex mu;
  hotkey::DesktopEntry entry;
  int adds = 0;
};

// Where the desktop binds nothing for Wayland windows, the page offers the
// desktop's own shortcut; once added it says where which key works, and the
// entry follows Framehold's shortcut until it is removed.
TEST(State, TheDesktopsOwnShortcutIsOfferedAddedKeptInStepAndRemoved) {
  Rig rig;
  rig.disk->stored = {"key", ""};
  const hotkey::Report unbound{.listening = false,
                               .problem = "",
                               .hint = "for Wayland windows bind `framehold --capture`",
                               .needsCommand = true};
  // f11 and f10 need the desktop's own shortcut and f9 does not, so switching between them covers
  // both cases.
  rig.keyboard->Reports("f11", unbound);
  rig.keyboard->Reports("f10", unbound);
  rig.keyboard->Reports("f9",
                        {.listening = true, .problem = "", .hint = "bound", .needsCommand = false});
  auto desk = std::make_shared<FakeDesktopShortcut>();
  Deps deps = rig.Make();
  deps.desktopShortcut = desk;
  // Built by hand instead of with rig.Start, because the desktop shortcut has to be in the
  // dependencies before New.
  auto s = New(rig.media.URL(), deps);
  s->Begin();
  ASSERT_TRUE(s->WaitLoaded(kPatience));

  State st = s->GetState();
  EXPECT_EQ(st.DesktopShortcut, "offered");
  EXPECT_EQ(st.ShortcutHint, unbound.hint);
  ASSERT_TRUE(s->AddDesktopShortcut().has_value());
  st = s->GetState();
  EXPECT_EQ(st.DesktopShortcut, "added");
  EXPECT_EQ(st.ShortcutHint,
            "f11 captures in X11 windows (most games), and GNOME's keyboard shortcut accel:f11 "
            "(Framehold) in Wayland windows");

  ASSERT_TRUE(s->SetShortcut("f10").has_value());
  EXPECT_EQ(desk->Show()->binding, "accel:f10");
  // Where the desktop binds the key itself, nothing is offered, but an
  // entry made before still follows.
  ASSERT_TRUE(s->SetShortcut("f9").has_value());
  EXPECT_EQ(desk->Show()->binding, "accel:f9");
  // The entry is reported as long as it exists, even though f9 alone would not have led to an
  // offer.
  EXPECT_EQ(s->GetState().DesktopShortcut, "added");

  ASSERT_TRUE(s->RemoveDesktopShortcut().has_value());
  // Taken before the next change, so the comparison shows that SetShortcut made no further Add
  // call.
  const int adds = desk->adds;
  ASSERT_TRUE(s->SetShortcut("f10").has_value());
  EXPECT_EQ(desk->adds, adds);  // a removed entry is not made again
  EXPECT_FALSE(desk->Show()->added);
  // f10 again needs a command and no entry exists, so the offer returns.
  EXPECT_EQ(s->GetState().DesktopShortcut, "offered");
}

TEST(State, HandEditedShortcutThatDoesNotParse) {
  Rig rig;
  rig.disk->stored = {"key", "ctrl+"};
  auto s = rig.Start();
  // Configured is true because a key is stored, even though no engine runs. The broken text is
  // shown as it stands, next to the parser's message.
  EXPECT_EQ(s->GetState(), (State{.Configured = true,
                                  .ServerURL = rig.media.URL(),
                                  .Shortcut = "ctrl+",
                                  .ShortcutError = ParseError("ctrl+")}));
  // These need an engine, not just a key, so they fail in the same way as without a key.
  EXPECT_EQ(s->GetUsage().error().Text(), "not configured");
  EXPECT_EQ(s->CaptureNow().error().Text(), "not configured");
  EXPECT_TRUE(rig.journal->Entries().empty());

  // A combination that works leaves the state for good.
  ASSERT_TRUE(s->SetShortcut("f10").has_value());
  EXPECT_EQ(s->GetState().ShortcutError, "");
  EXPECT_EQ(rig.disk->Stored().Shortcut, "f10");
  EXPECT_TRUE(s->GetUsage().has_value());
}

TEST(GetUsage, ForwardsTheRecordOrTheClientsErrorUnchanged) {
  Rig rig;
  rig.disk->stored = {"key", ""};
  auto s = rig.Start();
  auto usage = s->GetUsage();
  ASSERT_TRUE(usage.has_value()) << usage.error().Text();
  EXPECT_EQ(usage->Used, 1048576);
  // The limit is larger than 32 bits can hold, so this also checks that it is not cut short on the
  // way.
  EXPECT_EQ(usage->Limit, 5368709120);
  EXPECT_EQ(usage->Tier, "free");

  rig.media.FailUsage(true);
  // A client used directly against the same failing service gives the reference text, so the test
  // does not depend on the client's wording.
  const auto direct = api::New(rig.media.URL(), "key").GetUsage();
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(s->GetUsage().error().Text(), direct.error().Text());
}

TEST(SaveAPIKey, NothingButBlanksIsRefusedAndChangesNothing) {
  Rig rig;
  rig.disk->stored = {"old", ""};
  auto s = rig.Start();
  // The last entry consists of a no-break space, an ideographic space, a line separator and a
  // plain blank. Trimming only ASCII blanks would let it pass as a key.
  for (const char* key : {"", "   ", "\t\r\n", "\u00a0\u3000\u2028 "}) {
    auto st = s->SaveAPIKey(key);
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().Text(), "API key is required");
  }
  EXPECT_EQ(rig.disk->Saves(), 0);
  EXPECT_EQ(rig.Starts().size(), 1u);
  ASSERT_TRUE(s->CaptureNow().has_value());
  // The upload still carries the old key, so the running engine was neither stopped nor replaced.
  EXPECT_EQ(UploadKeys(rig.media), std::vector<std::string>{"ApiKey old"});
}

TEST(SaveAPIKey, TrimsUnicodeBlanksSavesAndStartsAnEngine) {
  Rig rig;
  rig.disk->stored = {"", "ctrl+shift+s"};
  auto s = rig.Start();
  // Blanks are removed at both ends only, ASCII and Unicode alike; what lies between them is
  // stored as the key.
  ASSERT_TRUE(s->SaveAPIKey("\u2003 new-key \t\u00a0").has_value());
  EXPECT_EQ(rig.disk->Stored().APIKey, "new-key");
  EXPECT_EQ(rig.disk->Stored().Shortcut, "ctrl+shift+s");
  // The one start comes from the save: at Begin there was no key and so no engine. It uses the
  // shortcut that was already stored.
  ASSERT_EQ(rig.Starts().size(), 1u);
  EXPECT_EQ(rig.Starts()[0].key, "new-key");
  EXPECT_EQ(rig.Starts()[0].combination, "ctrl+shift+s");
  EXPECT_TRUE(s->GetState().Configured);
  ASSERT_TRUE(s->CaptureNow().has_value());
  EXPECT_EQ(UploadKeys(rig.media), std::vector<std::string>{"ApiKey new-key"});
}

TEST(SaveAPIKey, AProblemOfTheNewEngineShowsInTheStateNotInTheResult) {
  Rig rig;
  rig.keyboard->HoldElsewhere("f11");
  auto s = rig.Start();
  // The key is saved and valid for uploads, so a refused f11 does not make the save fail.
  ASSERT_TRUE(s->SaveAPIKey("key").has_value());
  EXPECT_NE(s->GetState().ShortcutError, "");
}

TEST(SaveAPIKey, AFailedSaveReturnsItsErrorAndKeepsTheRunningEngine) {
  Rig rig;
  rig.disk->stored = {"old", ""};
  auto s = rig.Start();
  // Set after Start, when the engine with the old key is already running.
  rig.disk->saveFails = "save key: no Secret Service is running";
  auto st = s->SaveAPIKey("new");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "save key: no Secret Service is running");
  EXPECT_TRUE(s->GetState().Configured);
  // The key is stored before an engine is replaced, so a failed store leaves nothing to undo.
  EXPECT_EQ(rig.Starts().size(), 1u);
  ASSERT_TRUE(s->CaptureNow().has_value());
  EXPECT_EQ(UploadKeys(rig.media), std::vector<std::string>{"ApiKey old"});
}

TEST(SetShortcut, AParseErrorIsReturnedUnchangedAndChangesNothing) {
  Rig rig;
  rig.disk->stored = {"key", "ctrl+alt+p"};
  auto s = rig.Start();
  // The list has an empty text, a missing key, two keys, an unknown key name, and a letter without
  // a modifier. A function key needs no modifier, as other tests show with f9.
  for (const char* text : {"", "ctrl+", "ctrl+a+b", "ctrl+nosuchkey", "a"}) {
    auto st = s->SetShortcut(text);
    ASSERT_FALSE(st.has_value()) << text;
    EXPECT_EQ(st.error().Text(), ParseError(text));
  }
  // Parsing comes before anything is stopped, so the first engine is still the only one and its
  // registration is untouched.
  EXPECT_EQ(rig.Starts().size(), 1u);
  EXPECT_EQ(rig.disk->Saves(), 0);
  EXPECT_EQ(s->GetState().Shortcut, "ctrl+alt+p");
  EXPECT_EQ(rig.keyboard->Registered(), std::set<Combo>{ComboOf("ctrl+alt+p")});
}

TEST(SetShortcut, StoresTheCanonicalTextAndListensToIt) {
  Rig rig;
  rig.disk->stored = {"key", ""};
  auto s = rig.Start();
  ASSERT_TRUE(s->SetShortcut("Shift+Ctrl+X").has_value());
  // The canonical text is in lower case with ctrl before shift, whatever order and case were
  // typed.
  EXPECT_EQ(rig.disk->Stored().Shortcut, "ctrl+shift+x");
  EXPECT_EQ(rig.disk->Stored().APIKey, "key");
  EXPECT_EQ(s->GetState().Shortcut, "ctrl+shift+x");
  EXPECT_EQ(rig.keyboard->Registered(), std::set<Combo>{ComboOf("ctrl+shift+x")});

  // The combination registered at this moment can be chosen again: the old
  // engine lets go of it before the new one registers.
  ASSERT_TRUE(s->SetShortcut("ctrl+shift+x").has_value());
  // The fake keyboard refuses a combination that is still registered, so a wrong order of release
  // and registration would show up here as an error.
  EXPECT_EQ(s->GetState().ShortcutError, "");
}

TEST(SetShortcut, ARefusalRollsBackInMemoryAndLeavesTheFileAlone) {
  struct Case {
    const char* name;
    void (*refuse)(Keyboard&);
    const char* want;
  };
  const Case cases[] = {
      {"held by another program", [](Keyboard& k) { k.HoldElsewhere("ctrl+shift+s"); },
       "ctrl+shift+s is already taken by another application"},
      {"no key on this layout", [](Keyboard& k) { k.Untypable("ctrl+shift+s"); },
       "ctrl+shift+s cannot be used: the keyboard layout has no key for this combination"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.disk->stored = {"key", "ctrl+alt+p"};
    auto s = rig.Start();
    // The obstacle appears only after Start, so the running ctrl+alt+p is unaffected and there is
    // something to roll back to.
    c.refuse(*rig.keyboard);
    auto st = s->SetShortcut("Shift+Ctrl+S");
    ASSERT_FALSE(st.has_value());
    // The message names the canonical combination and not the typed "Shift+Ctrl+S".
    EXPECT_EQ(st.error().Text(), c.want);
    EXPECT_EQ(s->GetState().Shortcut, "ctrl+alt+p");
    // The error belongs to the call that was refused. The state describes the combination restored
    // afterwards, which listens.
    EXPECT_EQ(s->GetState().ShortcutError, "");
    EXPECT_EQ(rig.keyboard->Registered(), std::set<Combo>{ComboOf("ctrl+alt+p")});
    // Nothing is written until the new combination has registered, so a refusal has no file to
    // repair.
    EXPECT_EQ(rig.disk->Saves(), 0);
    EXPECT_EQ(rig.disk->Stored().Shortcut, "ctrl+alt+p");
    ASSERT_EQ(rig.Starts().size(), 3u);  // at New, the refused one, the previous one again
    EXPECT_EQ(rig.Starts()[2].combination, "ctrl+alt+p");
  }
}

TEST(SetShortcut, WithoutADisplayTheRollBackNamesTheCauseAndKeepsTheSecondReport) {
  Rig rig;
  rig.disk->stored = {"key", ""};
  rig.keyboard->NoDisplay();
  auto s = rig.Start();
  auto st = s->SetShortcut("ctrl+shift+s");
  ASSERT_FALSE(st.has_value());
  // The returned error is about the combination asked for, while the state below reports on the
  // one that was restored.
  EXPECT_EQ(st.error().Text(), "ctrl+shift+s cannot be used: no X11 display (is DISPLAY set?)");
  // Back at the default, which the second start could not register either.
  EXPECT_EQ(s->GetState().Shortcut, "f11");
  EXPECT_EQ(s->GetState().ShortcutError,
            "f11 is not listening: hotkey: failed to register, no X11 display (is DISPLAY set?)");
  EXPECT_EQ(rig.disk->Saves(), 0);
}

TEST(SetShortcut, WithoutAKeyAnyParsingCombinationIsStoredUntried) {
  Rig rig;
  rig.keyboard->HoldElsewhere("ctrl+shift+s");
  auto s = rig.Start();
  // Without a key there is no engine to try the combination on, so one that is held elsewhere is
  // accepted; the refusal can only show once a key is saved.
  ASSERT_TRUE(s->SetShortcut("ctrl+shift+S").has_value());
  EXPECT_EQ(rig.disk->Stored().Shortcut, "ctrl+shift+s");
  EXPECT_EQ(s->GetState().Shortcut, "ctrl+shift+s");
  EXPECT_TRUE(rig.Starts().empty());
  EXPECT_TRUE(rig.keyboard->Registered().empty());
}

// What runs is what the next start reads: a combination that cannot be
// stored is given back.
TEST(SetShortcut, AFailedSaveReturnsItsErrorAndKeepsThePreviousCombination) {
  Rig rig;
  rig.disk->stored = {"key", "f10"};
  auto s = rig.Start();
  // Here f9 registers without trouble and only the write fails, so the service has to give up a
  // combination that was already working.
  rig.disk->saveFails = "write in /x: Read-only file system";
  auto st = s->SetShortcut("f9");
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "write in /x: Read-only file system");
  EXPECT_EQ(s->GetState().Shortcut, "f10");
  EXPECT_EQ(s->GetState().ShortcutError, "");
  // f9 has been released and f10 registered again; a leftover f9 would show as a second element.
  EXPECT_EQ(rig.keyboard->Registered(), std::set<Combo>{ComboOf("f10")});
  EXPECT_EQ(rig.disk->Stored().Shortcut, "f10");
}

TEST(CaptureNow, HidesFirstAndReturnsOnlyAfterEveryUploadAttempt) {
  Rig rig;
  rig.disk->stored = {"key", ""};
  rig.media.FailUploads(true);
  auto s = rig.Start();
  ASSERT_TRUE(s->CaptureNow().has_value());  // the failure is not the page's error
  // Hiding must come before the foreground window is read, or the service's own window could be
  // taken for the game.
  EXPECT_EQ(rig.journal->Entries(), (std::vector<std::string>{"hide", "frontmost"}));
  // The rig allows three attempts, with waits of 0, 10 and 20 ms before them, and each one gets a
  // 500.
  EXPECT_EQ(rig.media.Uploads(), 3);
  const State st = s->GetState();
  EXPECT_EQ(st.Captured, 1);
  EXPECT_EQ(st.Uploaded, 0);
  // A capture whose attempts are used up is no longer pending; it counts as captured but not as
  // uploaded.
  EXPECT_EQ(st.Pending, 0);
  EXPECT_TRUE(st.LastError.starts_with("upload: ")) << st.LastError;
}

TEST(CaptureNow, AFailedCaptureShowsAsLastError) {
  Rig rig;
  rig.disk->stored = {"key", ""};
  *rig.screenError = common::Error("capture display 0: the display went away");
  auto s = New(rig.media.URL(), rig.Make());  // no window: nothing to hide
  s->Begin();
  ASSERT_TRUE(s->WaitLoaded(kPatience));
  // A failed capture is not an error of the call either: it appears in LastError, and Captured
  // stays at 0.
  ASSERT_TRUE(s->CaptureNow().has_value());
  EXPECT_EQ(rig.journal->Entries(), std::vector<std::string>{"frontmost"});
  EXPECT_EQ(s->GetState().LastError, "capture: capture display 0: the display went away");
  EXPECT_EQ(s->GetState().Captured, 0);
}

TEST(Quit, OnlyAsksTheShell) {
  Rig rig;
  rig.disk->stored = {"key", "f10"};
  auto s = rig.Start();
  s->Quit();
  EXPECT_EQ(rig.shell->Quits(), 1);
  // The engine keeps running and nothing is written.
  EXPECT_EQ(rig.keyboard->Registered(), std::set<Combo>{ComboOf("f10")});
  EXPECT_EQ(rig.disk->Saves(), 0);

  // Before the shell exists there is nothing to quit.
  Deps d = rig.Make();
  d.load = [] { return common::Result<config::Config>(); };
  d.shell = nullptr;
  auto early = New(rig.media.URL(), d);
  // Quit must tolerate a null shell without doing anything, whereas OpenPage has a result and
  // reports the failure.
  early->Quit();
  EXPECT_FALSE(early->OpenPage("gallery").has_value());
}

// Replacing the engine stops its listening, but a capture waiting between
// attempts still makes them, with the key it began with, and its counts stay
// in what the page sees.
TEST(Replace, ACaptureWaitingBetweenAttemptsStillUploads) {
  Rig rig;
  // The first attempt is immediate and the second comes 2 s later, which leaves time to replace
  // the engine in between.
  rig.attempts = {0ms, 2s, 2s};
  rig.disk->stored = {"old", ""};
  auto s = rig.Start();
  rig.media.FailUploads(true);
  auto capture = std::async(std::launch::async, [&] { return s->CaptureNow(); });
  ASSERT_TRUE(rig.media.WaitArrived(1));
  // The first request is certain to have failed: the fake counts it and picks its reply under one
  // lock, so WaitArrived returns only after the 500 was chosen. The second attempt will succeed.
  rig.media.FailUploads(false);
  ASSERT_TRUE(s->SaveAPIKey("new").has_value());  // during the 2 s wait
  // The capture belongs to the replaced engine, and the state still counts it.
  EXPECT_EQ(s->GetState().Pending, 1);
  ASSERT_EQ(capture.wait_for(kPatience), std::future_status::ready);
  // Both attempts use the key the capture began with, although "new" was saved before the second
  // one.
  EXPECT_EQ(UploadKeys(rig.media), (std::vector<std::string>{"ApiKey old", "ApiKey old"}));
  const State st = s->GetState();
  EXPECT_EQ((std::vector<std::int64_t>{st.Captured, st.Uploaded, st.Pending}),
            (std::vector<std::int64_t>{1, 1, 0}));
}

// After the main loop: a capture waiting between attempts is abandoned with a
// log line; one whose upload is under way gets the grace, then a log line.
TEST(Shutdown, AbandonsCapturesWithALineEach) {
  Rig rig;
  // With an hour between attempts, the first capture cannot finish by itself, so only Shutdown can
  // end its wait.
  rig.attempts = {0ms, std::chrono::hours(1), std::chrono::hours(1)};
  rig.disk->stored = {"key", "f10"};
  LogLines log;
  auto s = rig.Start();
  rig.media.FailUploads(true);
  auto waiting = std::async(std::launch::async, [&] { return s->CaptureNow(); });
  ASSERT_TRUE(rig.media.WaitArrived(1));
  // The hold starts after the first request was answered with a 500, so it catches only the upload
  // of the second service.
  rig.media.Hold();
  rig.media.FailUploads(false);
  Deps d = rig.Make();
  d.load = nullptr;
  auto other = New(rig.media.URL(), d);  // a second service, whose upload hangs
  other->Begin();
  ASSERT_TRUE(other->SaveAPIKey("key").has_value());
  auto hanging = std::async(std::launch::async, [&] { return other->CaptureNow(); });
  // The first capture is waiting out its hour, so the second request can only be the other
  // service's upload.
  ASSERT_TRUE(rig.media.WaitArrived(2));

  EXPECT_TRUE(s->Shutdown(kPatience));  // the wait is cut at once
  ASSERT_EQ(waiting.wait_for(kPatience), std::future_status::ready);
  // The first service has let go of f10, while the second is still running with the default.
  EXPECT_EQ(rig.keyboard->Registered(), std::set<Combo>{ComboOf("f11")});  // the other's
  // The reply is held far longer than the 50 ms allowed, so Shutdown gives up and returns false.
  EXPECT_FALSE(other->Shutdown(50ms));  // the upload does not end in time
  // The two texts differ because the first capture had one finished attempt to report, with its
  // error, and the second was still inside its first attempt.
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "capture \"Chess Quest\" taken 2025-06-01T14:03:07+02:00 abandoned, not "
                "uploaded: 1 of 3 upload attempts made (last: server error 500: disk full)",
                "capture \"Chess Quest\" taken 2025-06-01T14:03:07+02:00 abandoned at exit, not "
                "uploaded: upload attempt 1 of 3 still under way"}));
  // Released before get(), which would otherwise wait until the fake gives up the hold by itself.
  rig.media.Release();
  EXPECT_TRUE(hanging.get().has_value());
}

// A poll must come back while the slow work of GetUsage and CaptureNow is
// still under way; the test fails (rather than hangs) when it does not.
TEST(Concurrency, GetStateIsNotHeldUpBySlowUsageOrCapture) {
  Rig rig;
  rig.disk->stored = {"key", ""};
  auto s = rig.Start();
  // Held only after Start. From here on, requests arrive and are counted but get no answer until
  // Release.
  rig.media.Hold();
  auto usage = std::async(std::launch::async, [&] { return s->GetUsage(); });
  ASSERT_TRUE(rig.media.WaitArrived(1));
  auto capture = std::async(std::launch::async, [&] { return s->CaptureNow(); });
  // The usage request was seen first, so a count of 2 means that the capture has reached its
  // upload.
  ASSERT_TRUE(rig.media.WaitArrived(2));  // the upload is in flight

  auto poll = std::async(std::launch::async, [&] { return s->GetState(); });
  ASSERT_EQ(poll.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(poll.get().Pending, 1);
  // Changing the shortcut replaces the engine while its upload and usage request are still open,
  // and must not wait for either.
  auto change = std::async(std::launch::async, [&] { return s->SetShortcut("ctrl+shift+s"); });
  ASSERT_EQ(change.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(change.get().has_value());
  // Both calls are still unfinished, so the poll and the change really did return during the slow
  // work and not after it.
  EXPECT_EQ(usage.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(capture.wait_for(0s), std::future_status::timeout);

  rig.media.Release();
  EXPECT_TRUE(usage.get().has_value());
  EXPECT_TRUE(capture.get().has_value());
}

TEST(Concurrency, PollsRunWhileSettingsChange) {
  Rig rig;
  rig.disk->stored = {"key", ""};
  auto s = rig.Start();
  std::atomic<bool> done = false;
  std::vector<std::thread> pollers;
  for (int i = 0; i < 2; ++i) {
    pollers.emplace_back([&] {
      while (!done) {
        const State st = s->GetState();
        // Configured must not drop to false for a moment while one engine is stopped and the next
        // one started.
        EXPECT_TRUE(st.Configured);
        (void)s->GetUsage();
      }
    });
  }
  for (int i = 0; i < 10; ++i) {
    // Even rounds choose f9 and odd ones ctrl+f9, so the last round, i = 9, leaves ctrl+f9. Saving
    // a key in each round replaces the engine once more.
    EXPECT_TRUE(s->SetShortcut(i % 2 == 0 ? "f9" : "ctrl+f9").has_value());
    EXPECT_TRUE(s->SaveAPIKey("key-" + std::to_string(i)).has_value());
  }
  done = true;
  // The flag is set before joining, since the pollers loop until they see it.
  for (std::thread& t : pollers) t.join();
  EXPECT_EQ(s->GetState().Shortcut, "ctrl+f9");
  // After twenty changes exactly one combination is left, so each replaced engine gave its own
  // back.
  EXPECT_EQ(rig.keyboard->Registered(), std::set<Combo>{ComboOf("ctrl+f9")});
}

}  // namespace
}  // namespace framehold::tray
