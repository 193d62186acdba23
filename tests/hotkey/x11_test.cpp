// The X11 hotkey service on a real X server, with key presses sent through
// XTest by xdotool. Run under scripts/with-x11.sh.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "internal/hotkey/backends.h"
#include "internal/hotkey/hotkey.h"
#include "internal/shortcut/shortcut.h"
#include "tests/hotkey/pressed.h"

namespace framehold::hotkey {
namespace {

using namespace std::chrono_literals;
using shortcut::kAlt;
using shortcut::kCmd;
using shortcut::kCtrl;
using shortcut::kShift;

constexpr std::uint32_t kF11 = 103, kS = 1, kOne = 18, kF5 = 96, kY = 16;

void Shell(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

void Xdotool(const std::string& args) { Shell("xdotool " + args); }

// Puts the server's US layout back, undoing setxkbmap and xmodmap changes.
struct RestoreKeymap {
  ~RestoreKeymap() { Shell("setxkbmap us"); }
};

bool Pressed(Handle& h, std::chrono::milliseconds patience = 5s) { return NextPress(h, patience); }

// After a mapping change the service grabs the combination's new key as
// soon as it has seen the change; a press before that reaches the focused
// window, as it would with no grab at all. Presses until one is taken.
bool PressUntilTaken(Handle& h, const std::string& press) {
  for (int i = 0; i < 20; ++i) {
    Xdotool("key " + press);
    if (Pressed(h, 500ms)) return true;
  }
  return false;
}

std::unique_ptr<Handle> Registered(std::vector<std::uint32_t> mods, std::uint32_t key) {
  auto h = System()->New(mods, key);
  auto st = h->Register();
  EXPECT_TRUE(st.has_value()) << st.error().Text();
  return h;
}

struct Combo {
  std::vector<std::uint32_t> mods;
  std::uint32_t key;
  const char* press;  // xdotool's name of the same combination
};

TEST(X11Hotkey, EachPressOfTheCombinationIsOneEvent) {
  const Combo combos[] = {
      {{}, kF11, "F11"},
      {{kCtrl, kShift}, kS, "ctrl+shift+s"},
      {{kAlt}, kF5, "alt+F5"},
      {{kCmd}, kOne, "super+1"},
  };
  for (const Combo& c : combos) {
    SCOPED_TRACE(c.press);
    auto h = Registered(c.mods, c.key);
    Xdotool(std::string("key ") + c.press);
    Xdotool(std::string("key ") + c.press);
    EXPECT_TRUE(Pressed(*h));
    EXPECT_TRUE(Pressed(*h));
    EXPECT_FALSE(Pressed(*h, 300ms));
    (void)h->Unregister();
  }
}

TEST(X11Hotkey, OtherModifiersDoNotMatch) {
  auto h = Registered({kCtrl, kShift}, kS);
  Xdotool("key s ctrl+s shift+s ctrl+shift+alt+s super+ctrl+shift+s");
  Xdotool("key ctrl+shift+s");  // the marker: every press before it is seen
  EXPECT_TRUE(Pressed(*h));
  EXPECT_FALSE(Pressed(*h, 300ms));
}

TEST(X11Hotkey, HeldCombinationGivesOneEventUntilReleased) {
  auto h = Registered({kCtrl}, kS);
  // Long enough for the server's auto-repeat (660 ms delay) to fire.
  Xdotool("keydown ctrl+s sleep 1.5 keyup ctrl+s");
  Xdotool("key ctrl+s");
  EXPECT_TRUE(Pressed(*h));
  EXPECT_TRUE(Pressed(*h));
  EXPECT_FALSE(Pressed(*h, 300ms));
}

TEST(X11Hotkey, LockModifiersDoNotHideTheCombination) {
  auto h = Registered({}, kF11);
  for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
    SCOPED_TRACE(lock);
    Xdotool(std::string("key ") + lock);
    Xdotool("key F11");
    EXPECT_TRUE(Pressed(*h));
  }
  // Both locks on at once, then both off again.
  Xdotool("key F11 Num_Lock Caps_Lock");
  EXPECT_TRUE(Pressed(*h));
  EXPECT_FALSE(Pressed(*h, 300ms));
}

TEST(X11Hotkey, HeldByAnotherClientIsRefusedUntilReleased) {
  auto first = Registered({kCtrl, kAlt}, kS);
  auto second = System()->New(std::vector<std::uint32_t>{kAlt, kCtrl}, kS);
  auto st = second->Register();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(),
            "hotkey: failed to register, another application holds this combination");
  EXPECT_TRUE(st.error().Has(kCodeTaken));

  // The refused registration let go of the variants it did get, and the
  // holder keeps receiving presses.
  Xdotool("key ctrl+alt+s");
  EXPECT_TRUE(Pressed(*first));

  // Once unregistered, the combination is free at once.
  ASSERT_TRUE(first->Unregister().has_value());
  auto third = Registered({kCtrl, kAlt}, kS);
  Xdotool("key ctrl+alt+s");
  EXPECT_TRUE(Pressed(*third));
}

TEST(X11Hotkey, UnregisterEndsTheQueueAndReleasesTheKey) {
  auto h = Registered({}, kF11);
  bool got = true;
  std::thread waiter([&] {
    std::stop_source never;
    got = h->Wait(never.get_token());
  });
  ASSERT_TRUE(h->Unregister().has_value());
  waiter.join();
  EXPECT_FALSE(got);
  // Presses after Unregister are not taken; Register on a used handle fails.
  Xdotool("key F11");
  EXPECT_FALSE(Pressed(*h, 300ms));
  EXPECT_FALSE(h->Register().has_value());
}

TEST(X11Hotkey, FollowsTheKeyToItsNewKeyCode) {
  RestoreKeymap restore;
  auto h = Registered({}, kF11);
  Xdotool("key F11");
  // F11 moves from key code 95 to 96; 95 becomes F12.
  Shell("xmodmap -e 'keycode 95 = F12' -e 'keycode 96 = F11'");
  EXPECT_TRUE(Pressed(*h)) << "the press made before the change";

  ASSERT_TRUE(PressUntilTaken(*h, "F11"));
  Xdotool("key F12");  // the old key code
  Xdotool("key F11");
  EXPECT_TRUE(Pressed(*h));
  EXPECT_FALSE(Pressed(*h, 300ms));
}

TEST(X11Hotkey, FollowsALayoutSwitch) {
  RestoreKeymap restore;
  auto f11 = Registered({}, kF11);
  auto y = Registered({kCtrl}, kY);
  Xdotool("key F11");
  // The German layout swaps Y and Z and leaves F11 where it was.
  Shell("setxkbmap de");
  Xdotool("key F11");
  EXPECT_TRUE(Pressed(*f11));
  EXPECT_TRUE(Pressed(*f11)) << "F11 kept its grab across the switch";

  ASSERT_TRUE(PressUntilTaken(*y, "ctrl+y"));
  Xdotool("key ctrl+z");  // Y's old key code
  Xdotool("key ctrl+y");
  EXPECT_TRUE(Pressed(*y));
  EXPECT_FALSE(Pressed(*y, 300ms));
  EXPECT_FALSE(Pressed(*f11, 300ms));
}

TEST(X11Hotkey, NoDisplay) {
  const std::string display = std::getenv("DISPLAY");
  unsetenv("DISPLAY");
  auto h = System()->New(std::vector<std::uint32_t>{}, kF11);
  auto st = h->Register();
  setenv("DISPLAY", display.c_str(), 1);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().Text(), "hotkey: failed to register, no X11 display (is DISPLAY set?)");
  EXPECT_TRUE(st.error().Has(kCodeNoDisplay));
  EXPECT_FALSE(st.error().Has(kCodeTaken));
}

// Xorg with a Wayland session's variables inherited (started from a Wayland
// terminal): the X server says Xorg, so no portal is asked beside the grab.
TEST(Session, TheXServerDecidesNotTheEnvironment) {
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  const bool wayland = WaylandSession();
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("XDG_SESSION_TYPE");
  EXPECT_FALSE(wayland);
}

}  // namespace
}  // namespace framehold::hotkey
