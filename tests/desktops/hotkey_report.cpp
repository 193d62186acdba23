// fh_hotkey_report TEXT: registers the combination with the session's hotkey
// service as the engine does, waits until the desktop has settled what it
// does with it (at most 15 s), and prints that as one JSON line:
//   {"registered": B, "error": E, "listening": B, "problem": P, "hint": H}
// What the page shows as shortcut_error and the shortcut hint comes from this.
#include <chrono>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "internal/hotkey/hotkey.h"
#include "internal/shortcut/shortcut.h"

using namespace framehold;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fh_hotkey_report TEXT\n";
    return 2;
  }
  auto parsed = shortcut::Parse(argv[1]);
  if (!parsed) {
    std::cerr << parsed.error().Text() << "\n";
    return 2;
  }
  auto handle = hotkey::System()->New(parsed->Modifiers, parsed->Key);
  const common::Status status = handle->Register();
  hotkey::Report report = handle->Describe();
  // A desktop may answer after Register returns ("waiting for the desktop").
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (status && report.hint.starts_with("waiting") &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    report = handle->Describe();
  }
  nlohmann::ordered_json out;
  out["registered"] = status.has_value();
  out["error"] = status ? std::string() : status.error().Text();
  out["listening"] = report.listening;
  out["problem"] = report.problem;
  out["hint"] = report.hint;
  std::cout << out.dump() << "\n";
  if (status) (void)handle->Unregister();
  return 0;
}
