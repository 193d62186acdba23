// The GlobalShortcuts portal backend against the real xdg-desktop-portal
// frontend and a stand-in desktop backend (portal/shortcuts_backend.py),
// each way a desktop is known to answer. Run under portal/rig.sh.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/common/fd.h"
#include "internal/hotkey/backends.h"
#include "internal/shortcut/shortcut.h"
#include "tests/hotkey/pressed.h"

namespace framehold::hotkey {
namespace {

using namespace std::chrono_literals;
constexpr std::uint32_t kF11 = 103, kS = 1;

// Calls the stand-in's test interface; returns its reply (or null on error).
GVariant* Backend(const char* method, GVariant* args, const char* replyType) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.impl.portal.desktop.framehold_test", "/org/framehold/test",
      "org.framehold.Test.Shortcuts", method, args, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &err);
  if (err) {
    ADD_FAILURE() << method << ": " << err->message;
    g_error_free(err);
  }
  g_object_unref(bus);
  return reply;
}

void SetMode(const char* mode, const char* trigger = "") {
  if (GVariant* r = Backend("SetMode", g_variant_new("(ss)", mode, trigger), nullptr)) {
    g_variant_unref(r);
  }
}

// How many Activated signals the desktop sent.
unsigned Activate() {
  GVariant* r = Backend("Activate", nullptr, "(u)");
  if (r == nullptr) return 0;
  guint32 sent = 0;
  g_variant_get(r, "(u)", &sent);
  g_variant_unref(r);
  return sent;
}

void ActivateAll(const char* id) {
  if (GVariant* r = Backend("ActivateAll", g_variant_new("(s)", id), "(u)")) g_variant_unref(r);
}

void BindLater(const char* id) {
  if (GVariant* r = Backend("BindLater", g_variant_new("(s)", id), nullptr)) g_variant_unref(r);
}

std::string Calls() {
  GVariant* r = Backend("Calls", nullptr, "(s)");
  if (r == nullptr) return {};
  const gchar* text = nullptr;
  g_variant_get(r, "(&s)", &text);
  std::string out = text;
  g_variant_unref(r);
  return out;
}

bool Pressed(Handle& h, std::chrono::milliseconds patience = 10s) { return NextPress(h, patience); }

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Desktops that bind (Plasma 6 and GNOME 48 at BindShortcuts, Plasma 5.27
// only from CreateSession's options): one activation is one press, and the
// page has nothing to warn about.
TEST(Portal, EachBindingDesktopDeliversOnePressPerActivation) {
  for (const char* mode : {"bind", "kde527"}) {
    SCOPED_TRACE(mode);
    SetMode(mode);
    const std::uint32_t none[] = {0};
    auto h = NewPortal(std::span(none, 0), kF11);
    ASSERT_TRUE(h->Register());
    Report r = h->Describe();
    EXPECT_TRUE(r.listening);
    EXPECT_EQ(r.problem, "");
    EXPECT_TRUE(Has(r.hint, "F11")) << r.hint;

    ASSERT_EQ(Activate(), 1u);
    EXPECT_TRUE(Pressed(*h));
    EXPECT_FALSE(Pressed(*h, 500ms)) << "one activation gave two presses";
    ASSERT_EQ(Activate(), 1u);
    EXPECT_TRUE(Pressed(*h));
    ASSERT_TRUE(h->Unregister());
    EXPECT_TRUE(Has(Calls(), "\"method\": \"Close\"")) << "the session stays open";
  }
}

// What the desktop is asked for: the list in CreateSession's options and in
// BindShortcuts, with the XDG trigger text, under the one fixed token.
TEST(Portal, AsksForTheCombinationInBothCallsUnderTheFixedToken) {
  SetMode("bind");
  const std::uint32_t mods[] = {shortcut::kCtrl, shortcut::kShift};
  auto h = NewPortal(mods, kS);
  ASSERT_TRUE(h->Register());
  const std::string calls = Calls();
  EXPECT_TRUE(
      Has(calls, "\"options\": [\"handle_token\", \"session_handle_token\", \"shortcuts\"]"))
      << calls;
  EXPECT_TRUE(Has(calls, "/framehold\"")) << "session token: " << calls;
  const std::string asked =
      "[[\"capture\", {\"description\": \"Capture the screen and upload it\", "
      "\"preferred_trigger\": \"CTRL+SHIFT+s\"}]]";
  const auto first = calls.find(asked);
  ASSERT_NE(first, std::string::npos) << calls;
  EXPECT_NE(calls.find(asked, first + 1), std::string::npos) << "BindShortcuts: " << calls;
  EXPECT_TRUE(Has(h->Describe().hint, "CTRL+SHIFT+s"));
}

// Desktops that bind nothing tell the user what to do instead, and count no
// activation that is not theirs: another client's (a bound witness proves
// the desktop sent it) and another shortcut's on this very session. One the
// user binds later in the desktop's settings counts from then on.
TEST(Portal, NotBoundSaysSoAndCountsNoOtherActivation) {
  struct Case {
    const char* mode;
    const char* why;
  };
  for (const Case c : {Case{"none", "no shortcut"}, Case{"refuse", "answered 2"}}) {
    SCOPED_TRACE(c.mode);
    SetMode("bind");
    const std::uint32_t none[] = {0};
    auto witness = NewPortal(std::span(none, 0), kF11);
    ASSERT_TRUE(witness->Register());
    SetMode(c.mode);
    auto h = NewPortal(std::span(none, 0), kF11);
    ASSERT_TRUE(h->Register());
    Report r = h->Describe();
    EXPECT_FALSE(r.listening);
    EXPECT_TRUE(Has(r.problem, "did not bind f11")) << r.problem;
    EXPECT_TRUE(Has(r.problem, c.why)) << r.problem;
    EXPECT_TRUE(Has(r.problem, "framehold --capture")) << r.problem;

    ASSERT_EQ(Activate(), 1u);
    EXPECT_TRUE(Pressed(*witness));
    ActivateAll("other");
    if (std::string_view(c.mode) == "refuse") {
      // No session, no connection: nothing can come later.
      EXPECT_FALSE(Pressed(*h, 200ms));
      continue;
    }
    // Signals reach the handle in order: once the later binding's press is
    // taken, a counted earlier one would already be queued.
    BindLater("capture");
    ASSERT_EQ(Activate(), 2u);
    EXPECT_TRUE(Pressed(*h));
    EXPECT_FALSE(Pressed(*h, 200ms)) << "an activation that was not this handle's counted";
    EXPECT_TRUE(h->Describe().listening);
  }
}

// A desktop that bound another key (the user's earlier choice in its
// settings, or its own): the page shows the desktop's text, and that key's
// activation is the press.
TEST(Portal, ADifferentTriggerIsShown) {
  SetMode("bind", "Ctrl+Alt+P");
  const std::uint32_t none[] = {0};
  auto h = NewPortal(std::span(none, 0), kF11);
  ASSERT_TRUE(h->Register());
  Report r = h->Describe();
  EXPECT_TRUE(r.listening);
  EXPECT_TRUE(Has(r.problem, "bound this shortcut to Ctrl+Alt+P instead of f11")) << r.problem;
  ASSERT_EQ(Activate(), 1u);
  EXPECT_TRUE(Pressed(*h));

  // The same keys written the desktop's way are not a difference.
  SetMode("bind", "Ctrl+Shift+S");
  const std::uint32_t mods[] = {shortcut::kShift, shortcut::kCtrl};
  auto same = NewPortal(mods, kS);
  ASSERT_TRUE(same->Register());
  EXPECT_EQ(same->Describe().problem, "");
}

// A session bus that takes the connection and never answers (a stopped
// dbus-daemon): Register gives up and says so instead of waiting for ever.
TEST(Portal, ABusThatNeverAnswersIsGivenUp) {
  const std::string dir = std::string(g_get_tmp_dir()) + "/framehold-silent-XXXXXX";
  std::vector<char> path(dir.begin(), dir.end());
  path.push_back('\0');
  ASSERT_NE(mkdtemp(path.data()), nullptr);
  const std::string socketPath = std::string(path.data()) + "/bus";
  common::Fd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(bind(listener.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener.Get(), 4), 0);  // connections wait in the backlog, unanswered

  const std::string saved = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  g_setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socketPath).c_str(), TRUE);
  const std::uint32_t none[] = {0};
  auto h = NewPortal(std::span(none, 0), kF11);
  const common::Status st = h->Register();
  g_setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), TRUE);
  ASSERT_TRUE(st);
  const Report r = h->Describe();
  EXPECT_FALSE(r.listening);
  EXPECT_TRUE(Has(r.hint, "no session bus")) << r.hint;
  ASSERT_TRUE(h->Unregister());
  unlink(socketPath.c_str());
  rmdir(path.data());
}

}  // namespace
}  // namespace framehold::hotkey
