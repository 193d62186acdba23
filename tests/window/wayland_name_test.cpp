// The focused window in sway's tree (its IPC's GET_TREE reply), cut down to
// the fields that matter. The real exchange with sway runs on the Wayland rig
// (tests/capture/wayland_test.py).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "internal/window/wayland_name.h"

namespace framehold::window {
namespace {

// root → output → workspace → the given nodes.
std::string Tree(const std::string& workspaceFocused, const std::string& nodes,
                 const std::string& floating = "[]") {
  // The arguments are pasted in as raw JSON, so the flag must be the text true or false and both
  // node lists need their own brackets. Root and output are fixed as unfocused, which leaves the
  // focus to the workspace or to the nodes passed in.
  return R"({"type": "root", "focused": false, "nodes": [{"type": "output", "focused": false,
    "nodes": [{"type": "workspace", "name": "1", "focused": )" +
         workspaceFocused + R"(, "nodes": )" + nodes + R"(, "floating_nodes": )" + floating +
         "}]}]}";
}

TEST(SwayTree, NamesTheFocusedWindowOnly) {
  // Listed second in the first case, so that taking the first window of the workspace would give
  // the wrong answer.
  const std::string game =
      R"({"type": "con", "focused": true, "name": "Starfall — Menu", "app_id": "starfall",
          "pid": 4242, "nodes": [], "floating_nodes": []})";
  // Has a name, an app_id and a pid although it lacks the focus. A lookup that fell back to a
  // neighbour would return Editor with pid 7 instead of nothing.
  const std::string other =
      R"({"type": "con", "focused": false, "name": "Editor", "app_id": "editor", "pid": 7,
          "nodes": [], "floating_nodes": []})";
  const struct {
    const char* what;
    std::string tree;
    // nullopt means that no window has the focus. A focused window with missing data still gives a
    // value: a null name becomes an empty title, and an absent pid becomes 0. With a null app_id
    // the class from window_properties is used, or an empty string when that is absent too, as for
    // Pop.
    std::optional<Focused> want;
  } cases[] = {
      {"a Wayland window beside another", Tree("false", "[" + other + "," + game + "]"),
       Focused{"Starfall — Menu", "starfall", 4242}},
      {"a floating window", Tree("false", "[" + other + "]", R"([{"type": "floating_con",
          "focused": true, "name": "Pop", "app_id": null, "pid": 9, "nodes": [],
          "floating_nodes": []}])"),
       Focused{"Pop", "", 9}},
      {"an Xwayland window: its class",
       Tree("false", R"([{"type": "con", "focused": true, "name": "Old Game", "app_id": null,
          "window_properties": {"class": "OldGame"}, "pid": 12, "nodes": []}])"),
       Focused{"Old Game", "OldGame", 12}},
      {"a window without a title", Tree("false", R"([{"type": "con", "focused": true,
          "name": null, "app_id": "quiet", "nodes": []}])"),
       Focused{"", "quiet", 0}},
      // Nothing to name: never the window beside the focus.
      {"an empty workspace has the focus", Tree("true", "[]"), std::nullopt},
      {"a workspace with a window has the focus", Tree("true", "[" + other + "]"), std::nullopt},
      {"a container of two windows has the focus",
       Tree("false", R"([{"type": "con", "focused": true, "name": null, "nodes": [)" + other + "," +
                         other + "]}]"),
       std::nullopt},
      {"nothing is focused", Tree("false", "[" + other + "]"), std::nullopt},
      {"not JSON", "{\"type\": ", std::nullopt},
  };
  // The row type has no name, hence auto. Truncated JSON has to come back as nullopt like the
  // other misses; an exception would end the loop and fail the test.
  for (const auto& c : cases) EXPECT_EQ(FocusedInSwayTree(c.tree), c.want) << c.what;
}

}  // namespace
}  // namespace framehold::window
