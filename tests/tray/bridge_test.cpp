/*
 * Drives the page-facing bridge of the tray service through its bound handlers, with JSON
 * arguments in and JSON or an error out. A Rig supplies a real service over fake surroundings,
 * Bind wraps that service, and Call picks one handler by its operation name. What a handler did is
 * then read from the answer and from the fakes, such as the stored configuration or the URLs the
 * shell was asked to open. Order matters within a test, because usage, captures and refused
 * shortcuts need a saved API key first.
 */
#include "internal/tray/bridge.h"

#include <gtest/gtest.h>

#include "tests/tray/fakes.h"

namespace framehold::tray {
namespace {

using namespace testing;
using nlohmann::json;

// The arguments go to the handler exactly as given, without a check here, so a test can also pass
// a wrong count, a wrong type or something that is not an array.
common::Result<json> Call(const shell::Binding& b, const std::string& op, const json& args) {
  return b.operations.at(op)(args);
}

TEST(Bridge, BindsTheSevenPageOperationsUnderTrayService) {
  Rig rig;
  const shell::Binding b = Bind(rig.Start());
  EXPECT_EQ(b.name, "tray.Service");
  std::vector<std::string> ops;
  // Names are collected in the order the binding iterates them, and the expected list is
  // alphabetical, so a new operation must be put in its alphabetical place below.
  for (const auto& [name, handler] : b.operations) ops.push_back(name);
  EXPECT_EQ(ops, (std::vector<std::string>{"AddDesktopShortcut", "CaptureNow", "GetState",
                                           "GetUsage", "OpenPage", "Quit", "RemoveDesktopShortcut",
                                           "SaveAPIKey", "SetShortcut"}));
}

TEST(Bridge, GetStateSendsAllTwelveKeysWithTheirTypes) {
  Rig rig;
  // The URL ends in a slash and the expected server_url does not: the service's own trimming must
  // show through the bridge.
  const shell::Binding b = Bind(rig.Start("http://media.test/"));
  auto got = Call(b, "GetState", json::array());
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(*got, json::parse(R"({"configured": false, "server_url": "http://media.test",
      "shortcut": "f11", "shortcut_error": "", "shortcut_hint": "", "desktop_shortcut": "",
      "captured": 0, "uploaded": 0, "pending": 0, "last_game": "", "last_at": "", "last_error": ""})"));
  // The JSON library counts 0 and 0.0 as equal, so the comparison above would also pass for a
  // floating-point counter.
  EXPECT_TRUE((*got)["captured"].is_number_integer());
}

TEST(Bridge, OperationsTakeTheirArgumentsByPositionAndAnswerWithRecords) {
  Rig rig;
  const shell::Binding b = Bind(rig.Start());
  // An operation with nothing to report answers with an empty object, not with null.
  const json none = json::object();
  // The key comes first because GetUsage and CaptureNow further down fail with "not configured"
  // without one. The blanks around it are gone in the store.
  EXPECT_EQ(Call(b, "SaveAPIKey", json::array({"  key  "})).value(), none);
  EXPECT_EQ(rig.disk->Stored().APIKey, "key");
  EXPECT_EQ(Call(b, "SetShortcut", json::array({"Ctrl+Shift+S"})).value(), none);
  EXPECT_EQ(rig.disk->Stored().Shortcut, "ctrl+shift+s");
  EXPECT_EQ(Call(b, "GetUsage", json::array()).value(),
            json::parse(R"({"used": 1048576, "limit": 5368709120, "tier": "free",
                            "allow_video": false})"));
  EXPECT_EQ(Call(b, "CaptureNow", json::array()).value(), none);
  // CaptureNow returns only after its upload, so the counter can be read at once without waiting.
  EXPECT_EQ(Call(b, "GetState", json::array()).value()["uploaded"], 1);
  EXPECT_EQ(Call(b, "OpenPage", json::array({"gallery"})).value(), none);
  EXPECT_EQ(rig.shell->Opened(), std::vector<std::string>{rig.media.URL() + "/gallery"});
  EXPECT_EQ(Call(b, "Quit", json::array()).value(), none);
  EXPECT_EQ(rig.shell->Quits(), 1);
}

TEST(Bridge, TheServicesErrorsRejectWithTheirText) {
  Rig rig;
  rig.keyboard->HoldElsewhere("ctrl+shift+s");
  const shell::Binding b = Bind(rig.Start());
  EXPECT_EQ(Call(b, "GetUsage", json::array()).error().Text(), "not configured");
  EXPECT_EQ(Call(b, "SaveAPIKey", json::array({" \t"})).error().Text(), "API key is required");
  // A combination is only tried on the keyboard when a key is present; without this save, the
  // SetShortcut below would store it untried and succeed.
  ASSERT_TRUE(Call(b, "SaveAPIKey", json::array({"key"})).has_value());
  EXPECT_EQ(Call(b, "SetShortcut", json::array({"ctrl+shift+s"})).error().Text(),
            "ctrl+shift+s is already taken by another application");
}

TEST(Bridge, WrongArgumentsAreRefusedBeforeTheServiceIsCalled) {
  struct Case {
    const char* op;
    json args;
    const char* want;
  };
  // The wanted texts cover the three refusals: wrong count, wrong type of an argument, and
  // arguments that are no array. The count decides between "1 argument" and "0 arguments", and
  // type errors name the parameter and the JSON type received.
  const Case cases[] = {
      {"SaveAPIKey", json::array(), "tray.Service.SaveAPIKey takes 1 argument, got 0"},
      {"SaveAPIKey", json::array({42}),
       "tray.Service.SaveAPIKey: key must be a string, got number"},
      {"SetShortcut", json::array({"f9", "f10"}),
       "tray.Service.SetShortcut takes 1 argument, got 2"},
      {"SetShortcut", json::array({nullptr}),
       "tray.Service.SetShortcut: combination must be a string, got null"},
      {"OpenPage", json::array({json::object()}),
       "tray.Service.OpenPage: path must be a string, got object"},
      {"GetState", json::array({"x"}), "tray.Service.GetState takes 0 arguments, got 1"},
      {"Quit", json::array({true}), "tray.Service.Quit takes 0 arguments, got 1"},
      {"CaptureNow", json::object(), "tray.Service.CaptureNow: arguments must be a JSON array"},
  };
  Rig rig;
  const shell::Binding b = Bind(rig.Start());
  for (const Case& c : cases) {
    auto got = Call(b, c.op, c.args);
    ASSERT_FALSE(got.has_value()) << c.op << " " << c.args.dump();
    EXPECT_EQ(got.error().Text(), c.want);
  }
  // A SaveAPIKey, SetShortcut, Quit or OpenPage that got through would have left a trace in one of
  // these three records.
  EXPECT_EQ(rig.disk->Saves(), 0);
  EXPECT_EQ(rig.shell->Quits(), 0);
  EXPECT_TRUE(rig.shell->Opened().empty());
}

}  // namespace
}  // namespace framehold::tray
