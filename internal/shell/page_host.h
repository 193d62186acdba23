// The page process as the program sees it: started for one embedding of the
// page in the window, it runs the page's bridge calls here, each on a worker
// thread, and sends the replies back from the main thread. Destroying the
// host closes the socket, which ends the page process (and with it the web
// engine's processes). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.h"
#include "internal/shell/bridge.h"
#include "internal/shell/call_runner.h"
#include "internal/shell/main_thread.h"
#include "internal/shell/own_environment.h"

namespace framehold::shell {

struct PageHostSetup {
  std::string program;    // the page program's path
  std::string assetRoot;  // GResource folder holding index.html, in the page program
  std::string url;        // the page, relative to the web root
  bool developerExtras = false;
  const Binding* binding = nullptr;  // outlives the runner's calls
  CallRunner* runner = nullptr;
  std::shared_ptr<MainThread> main;
  // Variables this program changed for itself, which the page process gets
  // back as the user had them.
  UserEnvironment userEnvironment;
};

// The page program's path for a bare name: beside this program's executable
// (a build tree, or a layout that installs them together), else in the
// program's libexec folder. A name with a slash is used as it is.
std::string ResolvePageProgram(std::string_view name);

class PageHost {
 public:
  // Starts the page process, embedding into the X window `socket`. onEnded
  // runs on the main thread when the page process's end closed on its own (it
  // crashed or could not start) or stopped reading for 2 s (it is stuck);
  // the host is not to be destroyed from within it.
  static common::Result<std::unique_ptr<PageHost>> Start(const PageHostSetup& setup,
                                                         std::uint64_t socket, bool dark,
                                                         std::function<void()> onEnded);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // The desktop's colour scheme changed.
  void SetDark(bool dark);

  struct Impl;

 private:
  explicit PageHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace framehold::shell
