/*
 * Covers the way from a page's call message to the text of its reply. Dispatch takes a JSON
 * message, finds the operation by the binding's name plus the operation's, runs it and returns a
 * CallReply with a success flag and a JSON text. Failures use the same text shape that
 * RejectionText gives for an Error, so the first two tests pin that shape and the table then
 * relies on it.
 */
#include "internal/shell/dispatch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace framehold::shell {
namespace {

using nlohmann::json;

Binding TestBinding() {
  Binding b;
  b.name = "tray.Service";
  b.operations["Echo"] = [](const json& args) -> common::Result<json> {
    return json{{"args", args}};
  };
  // A null result, which Dispatch must answer with "{}" and not "null".
  b.operations["None"] = [](const json&) -> common::Result<json> { return json(); };
  b.operations["Fail"] = [](const json&) -> common::Result<json> {
    return common::Wrapped("save: ", common::Error("disk \"full\""));
  };
  // An exception must not leave Dispatch: it becomes a failed reply whose message is "bridge: "
  // plus what().
  b.operations["Throw"] = [](const json&) -> common::Result<json> {
    throw std::runtime_error("boom");
  };
  return b;
}

TEST(RejectionText, PlainErrorHasEmptyCause) {
  EXPECT_EQ(RejectionText(common::Error("bad key")),
            R"({"message":"bad key","cause":{},"kind":"RuntimeError"})");
}

// Each level's message includes the texts below it, and the innermost cause is empty. The kind
// stands only at the outermost level.
TEST(RejectionText, WrappedErrorCarriesItsCauseChain) {
  const auto err =
      common::Error::Wrap("save: ", common::Error::Wrap("write: ", common::Error("no space")));
  EXPECT_EQ(RejectionText(err),
            R"({"message":"save: write: no space","cause":{"message":"write: no space",)"
            R"("cause":{"message":"no space","cause":{}}},"kind":"RuntimeError"})");
}

TEST(Dispatch, Calls) {
  const Binding b = TestBinding();
  struct Case {
    const char* message;
    bool ok;
    std::string text;
  };
  // Replies are compared as exact text, so key order counts. Absent args reach the operation as an
  // empty list, while args of another type are an error. The bare binding name "tray.Service" is
  // an unknown call, not a malformed one.
  const Case cases[] = {
      {R"({"name":"tray.Service.Echo","args":[1,"a",{"k":null}]})", true,
       R"({"args":[1,"a",{"k":null}]})"},
      {R"({"name":"tray.Service.Echo"})", true, R"({"args":[]})"},
      {R"({"name":"tray.Service.None","args":[]})", true, "{}"},
      {R"({"name":"tray.Service.Fail","args":[]})", false,
       R"({"message":"save: disk \"full\"","cause":{"message":"disk \"full\"","cause":{}},)"
       R"("kind":"RuntimeError"})"},
      {R"({"name":"tray.Service.Throw","args":[]})", false,
       R"({"message":"bridge: boom","cause":{},"kind":"RuntimeError"})"},
      {R"({"name":"tray.Service.Missing","args":[]})", false,
       R"({"message":"unknown bridge call \"tray.Service.Missing\"","cause":{},)"
       R"("kind":"RuntimeError"})"},
      {R"({"name":"other.Service.Echo","args":[]})", false,
       R"({"message":"unknown bridge call \"other.Service.Echo\"","cause":{},)"
       R"("kind":"RuntimeError"})"},
      {R"({"name":"tray.Service","args":[]})", false,
       R"({"message":"unknown bridge call \"tray.Service\"","cause":{},"kind":"RuntimeError"})"},
      {R"({"name":"tray.Service.Echo","args":{"a":1}})", false,
       R"({"message":"bridge: arguments of \"tray.Service.Echo\" are not a list","cause":{},)"
       R"("kind":"RuntimeError"})"},
      {R"(["tray.Service.Echo"])", false,
       R"({"message":"bridge: malformed call","cause":{},"kind":"RuntimeError"})"},
      {"not json", false,
       R"({"message":"bridge: malformed call","cause":{},"kind":"RuntimeError"})"},
      {"", false, R"({"message":"bridge: malformed call","cause":{},"kind":"RuntimeError"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const CallReply reply = Dispatch(b, c.message);
    EXPECT_EQ(reply.ok, c.ok);
    EXPECT_EQ(reply.text, c.text);
  }
}

}  // namespace
}  // namespace framehold::shell
