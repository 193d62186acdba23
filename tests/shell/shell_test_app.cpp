// The shell with a stand-in service and page, driven by shell_test.py.
//
//   shell_test_app --id APP_ID --title TITLE --probe-port PORT [--keep-while FILE]
//                  [--url PATH] [--block-ms N]
//
// --url: the page to show (default "/"); "/state.html" only reports its
// state, as the real page asks for it, on load and whenever it shows.
// --block-ms: the page makes one call that takes N ms after it has loaded.
// --keep-while: the window stays shown on focus loss while FILE exists.
// Standard input takes one command per line: "show", "hide", "main" (runs a
// function through RunOnMain from this thread), "open URL", "quit". Standard output gets one JSON
// line per event: what the page reports through test.Service.Report, and "exit" with Run's outcome.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "internal/common/error.h"
#include "internal/shell/shell.h"

namespace {

using framehold::common::Fail;
using framehold::common::Result;
using nlohmann::json;
namespace shell = framehold::shell;

std::mutex outMu;

void Emit(const json& line) {
  std::lock_guard lock(outMu);
  std::cout << line.dump() << std::endl;
}

// Lets n calls through only once n of them are inside at the same time.
class Gathering {
 public:
  Result<json> Join(int n) {
    std::unique_lock lock(mu_);
    ++inside_;
    cv_.notify_all();
    const bool met = cv_.wait_for(lock, std::chrono::seconds(20), [&] { return inside_ >= n; });
    if (!met) return Fail("only " + std::to_string(inside_) + " calls at once");
    return json{{"together", n}};
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int inside_ = 0;
};

void Command(shell::App& app, const std::string& line, std::thread::id mainThread) {
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  if (cmd == "show") {
    app.ShowWindow();
  } else if (cmd == "hide") {
    app.HideWindow();
  } else if (cmd == "quit") {
    app.Quit();
  } else if (cmd == "open") {
    std::string url;
    std::getline(in >> std::ws, url);
    const framehold::common::Status opened = app.OpenURL(url);
    Emit(json{{"event", "open"},
              {"ok", opened.has_value()},
              {"error", opened ? std::string() : opened.error().Text()}});
    return;
  } else if (cmd == "main") {
    bool onMain = false;
    app.RunOnMain([&] { onMain = std::this_thread::get_id() == mainThread; });
    Emit(json{{"event", "main"}, {"on_main", onMain}});
    return;
  }
  Emit(json{{"event", "done"}, {"command", cmd}});
}

}  // namespace

int main(int argc, char** argv) {
  std::string id = "org.framehold.ShellTest";
  std::string title = "framehold-shell-test";
  int probePort = 0;
  std::string keepWhile;
  std::string url = "/";
  int blockMs = 0;
  bool quitAtStart = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--id") id = argv[i + 1];
    if (flag == "--title") title = argv[i + 1];
    if (flag == "--probe-port") probePort = std::stoi(argv[i + 1]);
    if (flag == "--keep-while") keepWhile = argv[i + 1];
    if (flag == "--url") url = argv[i + 1];
    if (flag == "--block-ms") blockMs = std::stoi(argv[i + 1]);
    if (flag == "--quit-at-start") quitAtStart = std::string(argv[i + 1]) == "1";
  }

  const auto mainThread = std::this_thread::get_id();
  std::atomic<shell::App*> appRef{nullptr};
  Gathering gathering;

  shell::AppOptions options;
  options.id = id;
  options.pageProgram = "shell_test_view";
  options.assetRoot = "/org/framehold/ShellTest/page";
  options.window.title = title;
  options.window.url = url;
  if (!keepWhile.empty()) {
    options.window.keepOnFocusLoss = [keepWhile] { return access(keepWhile.c_str(), F_OK) == 0; };
  }
  options.binding.name = "test.Service";
  auto& ops = options.binding.operations;
  ops["Echo"] = [](const json& args) -> Result<json> { return json{{"args", args}}; };
  ops["Nothing"] = [](const json&) -> Result<json> { return json::object(); };
  ops["Null"] = [](const json&) -> Result<json> { return json(); };
  ops["Fail"] = [](const json&) -> Result<json> { return Fail("it broke"); };
  ops["FailWrapped"] = [](const json&) -> Result<json> {
    return framehold::common::Wrapped("save: ", framehold::common::Error("disk \"full\""));
  };
  ops["Throw"] = [](const json&) -> Result<json> { throw std::runtime_error("thrown"); };
  ops["Gather"] = [&](const json& args) -> Result<json> {
    if (args.size() != 1 || !args[0].is_number_integer()) return Fail("Gather takes a count");
    return gathering.Join(args[0].get<int>());
  };
  ops["Thread"] = [&](const json&) -> Result<json> {
    return json{{"main", std::this_thread::get_id() == mainThread}};
  };
  ops["Config"] = [&](const json&) -> Result<json> {
    return json{{"port", probePort}, {"blockMs", blockMs}};
  };
  // A slow call: its answer comes after the test has released the view.
  ops["Block"] = [&](const json&) -> Result<json> {
    std::this_thread::sleep_for(std::chrono::milliseconds(blockMs));
    Emit(json{{"event", "block-returned"}});
    return json{{"slept", blockMs}};
  };
  ops["Report"] = [](const json& args) -> Result<json> {
    Emit(json{{"event", "page"}, {"data", args.empty() ? json() : args[0]}});
    return json::object();
  };
  ops["Hide"] = [&](const json&) -> Result<json> {
    appRef.load()->HideWindow();
    return json::object();
  };

  std::unique_ptr<shell::App> app = shell::New(std::move(options));
  appRef = app.get();
  // Quit before Run has no effect: the loop below still runs.
  app->Quit();
  // --quit-at-start 1: a Quit from another thread while the loop runs its
  // first work, before it has ever been idle.
  std::thread quitter;
  if (quitAtStart) {
    quitter =
        std::thread([&] { app->RunOnMain([&] { std::thread([&] { app->Quit(); }).join(); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // The reader sleeps in poll() until a command or the stop pipe wakes it,
  // so that it adds no wake-ups to the shell's own when idle.
  int stopPipe[2];
  if (pipe(stopPipe) != 0) return 2;
  std::thread commands([&] {
    std::string pending;
    for (;;) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
      if (poll(fds, 2, -1) <= 0) continue;
      if (fds[1].revents != 0) break;
      char buf[256];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        Command(*app, line, mainThread);
      }
    }
  });

  const framehold::common::Status status = app->Run();
  (void)!write(stopPipe[1], "x", 1);
  commands.join();
  if (quitter.joinable()) quitter.join();
  close(stopPipe[0]);
  close(stopPipe[1]);
  app.reset();
  Emit(json{{"event", "exit"},
            {"ok", status.has_value()},
            {"error", status ? std::string() : status.error().Text()}});
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error().Text().c_str());
    return 1;
  }
  return 0;
}
