/*
 * Fetches the account's stored media hashes and prints them in sorted order as one JSON list.
 */
#include <algorithm>
#include <vector>

#include "cmd/framehold-cli/cli.h"
#include "cmd/framehold-cli/commands.h"
#include "internal/api/client.h"

namespace framehold::cli {
namespace {

constexpr std::string_view kHashesHelp =
    "usage: framehold-cli hashes [--server URL]\n"
    "\n"
    "Prints the hashes of the media the account stores as a sorted JSON list,\n"
    "each hash once. --server overrides the build-time service URL. The API key\n"
    "comes from FRAMEHOLD_API_KEY, else the credential store.\n";

}  // namespace

int RunHashes(std::span<const std::string> argv) {
  auto args = ParseArgs(argv, {"--server"});
  if (!args) return UsageError("hashes", args.error().Text(), kHashesHelp);
  if (args->help) return Help(kHashesHelp);
  if (!args->positional.empty()) return UsageError("hashes", "expected no arguments", kHashesHelp);
  // The key is looked up only after the arguments have passed, so help and usage errors work
  // without one.
  auto key = APIKey();
  if (!key) return Failed(key.error());

  auto hashes = api::New(ServerURL(*args), std::move(*key)).GetMediaHashes();
  if (!hashes) return Failed(hashes.error());

  // std::sort needs random-access iterators, so the hashes are copied into a vector first; sorting
  // also gives the same hashes the same output on each run.
  std::vector<std::string> sorted(hashes->begin(), hashes->end());
  std::sort(sorted.begin(), sorted.end());
  PrintJson(sorted);
  return kOK;
}

}  // namespace framehold::cli
