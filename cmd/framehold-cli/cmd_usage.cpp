
/*
 * Asks the media service for the account's storage figures and prints them as a JSON object.
 * Argument errors and --help return before the key is looked up, and the service is asked only
 * once there is a key.
 */
#include "cmd/framehold-cli/cli.h"
#include "cmd/framehold-cli/commands.h"
#include "internal/api/client.h"

namespace framehold::cli {
namespace {

constexpr std::string_view kUsageHelp =
    "usage: framehold-cli usage [--server URL]\n"
    "\n"
    "Prints the account's storage usage:\n"
    "{\"used\": BYTES, \"limit\": BYTES, \"tier\": NAME, \"allow_video\": BOOL}.\n"
    "--server overrides the build-time service URL. The API key comes from\n"
    "FRAMEHOLD_API_KEY, else the credential store.\n";

}  // namespace

int RunUsage(std::span<const std::string> argv) {
  auto args = ParseArgs(argv, {"--server"});
  if (!args) return UsageError("usage", args.error().Text(), kUsageHelp);
  if (args->help) return Help(kUsageHelp);
  if (!args->positional.empty()) return UsageError("usage", "expected no arguments", kUsageHelp);
  auto key = APIKey();
  if (!key) return Failed(key.error());

  auto usage = api::New(ServerURL(*args), std::move(*key)).GetUsage();
  if (!usage) return Failed(usage.error());

  // The order of these assignments is the order of the printed keys, which the help text promises.
  nlohmann::ordered_json out;
  out["used"] = usage->Used;
  out["limit"] = usage->Limit;
  out["tier"] = usage->Tier;
  out["allow_video"] = usage->AllowVideo;
  PrintJson(out);
  return kOK;
}

}  // namespace framehold::cli
