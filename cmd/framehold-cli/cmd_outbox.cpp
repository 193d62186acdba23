// framehold-cli outbox: the captures kept for a later upload.
#include <string>

#include "cmd/framehold-cli/cli.h"
#include "cmd/framehold-cli/commands.h"
#include "internal/api/client.h"
#include "internal/common/log.h"
#include "internal/outbox/send.h"
#include "internal/outbox/store.h"

namespace framehold::cli {
namespace {

constexpr std::string_view kOutboxHelp =
    "usage: framehold-cli outbox\n"
    "       framehold-cli outbox send [--server URL]\n"
    "       framehold-cli outbox clear --yes\n"
    "\n"
    "With keep_unsent on (framehold-cli config set-keep-unsent on), a capture that\n"
    "could not be uploaded is kept in $XDG_STATE_HOME/framehold/outbox (by default\n"
    "~/.local/state/framehold/outbox) and sent later by the running program.\n"
    "\n"
    "Without a subcommand, prints the kept captures as one JSON list, oldest first:\n"
    "  {\"id\": ID, \"game\": NAME, \"captured_at\": TIME, \"attempts\": N,\n"
    "   \"last_error\": TEXT, \"size\": BYTES, \"held\": TEXT}\n"
    "\"held\" is the service's refusal (413, 415, 422) that keeps a capture waiting\n"
    "for you; empty when it is sent by itself.\n"
    "\n"
    "  send         send them now, oldest first, held ones too; a capture that the\n"
    "               account already stores is removed without sending it again.\n"
    "               Prints {\"sent\": N, \"already_stored\": N, \"left\": N}; exits 1\n"
    "               with the service's answer when some could not be sent\n"
    "  clear --yes  delete them all; prints {\"removed\": N, \"left\": N} (left: being\n"
    "               sent by another program right now)\n"
    "\n"
    "--server overrides the build-time service URL. The API key comes from\n"
    "FRAMEHOLD_API_KEY, else the credential store.\n";

// Prints the kept captures on standard output and sends notes about damaged ones to the log, which
// keeps the JSON to entries that could be read. The notes are logged before the error check, so
// they appear even when the listing itself fails.
int List(outbox::Store& store) {
  std::vector<std::string> damaged;
  auto entries = store.List(&damaged);
  for (const std::string& d : damaged) common::Log(d);
  if (!entries) return Failed(entries.error());
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const outbox::Entry& e : *entries) {
    const outbox::Record& r = e.record;
    // The JSON library takes this nested list as an object because each item is a pair that starts
    // with a string; an item of another shape would turn the whole entry into an array.
    out.push_back({{"id", e.id},
                   {"game", r.game},
                   {"captured_at", common::Rfc3339(r.capturedAt)},
                   {"attempts", r.attempts},
                   {"last_error", r.lastError},
                   {"size", r.size},
                   {"held", r.held}});
  }
  PrintJson(out);
  return kOK;
}

// Makes one sending pass over the store and prints the counts before looking at how it ended, so a
// caller gets the numbers even when the exit status is 1.
int Send(outbox::Store& store, const Args& args) {
  auto key = APIKey();
  if (!key) return Failed(key.error());
  const outbox::Pass p = outbox::SendWaiting(store, api::New(ServerURL(args), *key), true);
  for (const std::string& d : p.damaged) common::Log(d);
  nlohmann::ordered_json out;
  out["sent"] = p.sent;
  out["already_stored"] = p.found;
  // Counted afresh after the pass and not worked out from its totals, so it also includes captures
  // that another process kept in the meantime.
  out["left"] = store.Look().count;
  PrintJson(out);
  // There are two separate ways to fail: the pass ended with an outcome other than Clear, or it
  // ended Clear but some captures were refused. The first is reported when both hold.
  if (p.outcome != outbox::Outcome::Clear) return Failed(common::Error(p.error));
  if (!p.refused.empty()) return Failed(common::Error("refused: " + p.refused));
  return kOK;
}

// Deletes each listed capture after claiming it. With three captures of which another program
// holds one, it prints removed 2 and left 1, provided none is added meanwhile. A failed removal
// ends the command at once: earlier deletions stay done and no counts are printed.
int Clear(outbox::Store& store) {
  auto entries = store.List();
  if (!entries) return Failed(entries.error());
  int removed = 0;
  for (const outbox::Entry& e : *entries) {
    auto claim = store.Take(e.id);
    // The outer test catches an error from Take and the inner one a capture that could not be
    // claimed. Both are passed over without a message and show up only in the left count.
    if (!claim || !*claim) continue;
    if (auto gone = store.Remove(**claim); !gone) return Failed(gone.error());
    ++removed;
  }
  nlohmann::ordered_json out;
  out["removed"] = removed;
  out["left"] = store.Look().count;
  PrintJson(out);
  return kOK;
}

}  // namespace

int RunOutbox(std::span<const std::string> argv) {
  auto args = ParseArgs(argv, {"--server"}, {"--yes"});
  if (!args) return UsageError("outbox", args.error().Text(), kOutboxHelp);
  if (args->help) return Help(kOutboxHelp);
  auto dir = outbox::Folder();
  if (!dir) return Failed(dir.error());
  outbox::Store store(*dir);
  const auto& pos = args->positional;
  // Neither listing nor clearing needs an API key; only Send looks one up. With the empty case
  // gone here, pos[0] exists in everything below.
  if (pos.empty()) return List(store);
  if (pos.size() == 1 && pos[0] == "send") return Send(store, *args);
  if (pos.size() == 1 && pos[0] == "clear") {
    if (!args->Has("--yes")) {
      return UsageError("outbox", "clear deletes the kept captures: add --yes", kOutboxHelp);
    }
    return Clear(store);
  }
  return UsageError("outbox", "unknown subcommand " + pos[0], kOutboxHelp);
}

}  // namespace framehold::cli
