/*
 * Sends one file to the media service and prints the service's record of it as a JSON object. The
 * arguments are checked first, then the key is looked up, and only then is the file sent, so a
 * mistyped command ends before either. Bad arguments return through UsageError, a missing key or a
 * failed upload through Failed.
 */
#include <optional>

#include "cmd/framehold-cli/cli.h"
#include "cmd/framehold-cli/commands.h"
#include "internal/api/client.h"

namespace framehold::cli {
namespace {

constexpr std::string_view kUploadHelp =
    "usage: framehold-cli upload FILE [--game NAME] [--captured-at RFC3339] [--server URL]\n"
    "\n"
    "Uploads FILE to the media service and prints the service's record of it:\n"
    "{\"id\", \"filename\", \"mime_type\", \"media_type\", \"size_bytes\", \"created_at\"}.\n"
    "Without --game the file is filed under the label id of its folder.\n"
    "--captured-at sends a capture time such as 2025-06-01T14:03:07+02:00.\n"
    "--server overrides the build-time service URL. The API key comes from\n"
    "FRAMEHOLD_API_KEY, else the credential store.\n";

}  // namespace

int RunUpload(std::span<const std::string> argv) {
  auto args = ParseArgs(argv, {"--game", "--captured-at", "--server"});
  if (!args) return UsageError("upload", args.error().Text(), kUploadHelp);
  if (args->help) return Help(kUploadHelp);
  if (args->positional.size() != 1) {
    return UsageError("upload", "expected one FILE argument", kUploadHelp);
  }
  // Stays empty without --captured-at; a time that does not parse ends the command instead of
  // being dropped.
  std::optional<common::ZonedTime> capturedAt;
  if (auto text = args->Get("--captured-at")) {
    auto t = common::ParseRfc3339(*text);
    if (!t) return UsageError("upload", t.error().Text(), kUploadHelp);
    capturedAt = *t;
  }
  auto key = APIKey();
  if (!key) return Failed(key.error());

  // The key is moved out of its result here, so it must not be read afterwards.
  const api::Client client = api::New(ServerURL(*args), std::move(*key));
  // Without --game an empty name is sent.
  auto result =
      client.UploadFile(args->positional[0], args->Get("--game").value_or(""), capturedAt);
  if (!result) return Failed(result.error());

  // ordered_json keeps the order of insertion, so the keys print in the order the help text shows.
  nlohmann::ordered_json out;
  out["id"] = result->ID;
  out["filename"] = result->Filename;
  out["mime_type"] = result->MimeType;
  out["media_type"] = result->MediaType;
  out["size_bytes"] = result->SizeBytes;
  out["created_at"] = result->CreatedAt;
  PrintJson(out);
  return kOK;
}

}  // namespace framehold::cli
