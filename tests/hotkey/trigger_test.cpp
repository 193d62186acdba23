/*
 * Checks how a key combination is written as trigger text, and how a desktop's spelling is
 * compared with it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "internal/hotkey/trigger_xdg.h"
#include "internal/shortcut/shortcut.h"

namespace framehold::hotkey {
namespace {

TEST(XdgTrigger, WritesModifiersInOrderThenTheKeysymName) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Input order is not kept: shift+ctrl+s becomes CTRL+SHIFT+s, and cmd is written LOGO.
  for (const Case c : {Case{"f11", "F11"}, Case{"shift+ctrl+s", "CTRL+SHIFT+s"},
                       Case{"cmd+alt+space", "ALT+LOGO+space"}, Case{"ctrl+return", "CTRL+Return"},
                       Case{"alt+1", "ALT+1"}}) {
    auto sc = shortcut::Parse(c.text);
    ASSERT_TRUE(sc) << c.text;
    EXPECT_EQ(XdgTrigger(sc->Modifiers, sc->Key), c.want) << c.text;
  }
  EXPECT_EQ(XdgTrigger({}, 999), "");
}

TEST(XdgTrigger, SameTriggerIgnoresTheDesktopsSpelling) {
  EXPECT_TRUE(SameTrigger("F11", "F11"));
  EXPECT_TRUE(SameTrigger("Ctrl+Shift+S", "CTRL+SHIFT+s"));
  // Control equals CTRL, and modifier order does not count.
  EXPECT_TRUE(SameTrigger("Shift+Control+s", "CTRL+SHIFT+s"));
  EXPECT_TRUE(SameTrigger("Meta+Space", "LOGO+space"));
  EXPECT_FALSE(SameTrigger("Ctrl+Alt+P", "F11"));
  // The capital S does not stand for Shift, so the missing modifier makes these differ.
  EXPECT_FALSE(SameTrigger("Ctrl+S", "CTRL+SHIFT+s"));
  EXPECT_FALSE(SameTrigger("", "F11"));
}

}  // namespace
}  // namespace framehold::hotkey
