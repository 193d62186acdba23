// The page process: the program starts it when its window is first shown (or
// shown again after a long while hidden) and ends it by closing their socket.
// It loads the web engine, so the program itself never does, and shows the
// page in a GtkPlug embedded in the program's window (XEmbed). The page's
// bridge calls go over the socket to the program, which runs them.
//
//   <page program> --embed XID --fd N --asset-root PATH --url PATH [--dark]
//                  [--developer-extras]
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/common/error.h"

namespace framehold::shell {

struct PageProgramArgs {
  std::uint64_t embed = 0;  // the X window to embed in (the program's GtkSocket)
  int fd = -1;              // the socket to the program
  std::string assetRoot;
  std::string url = "/";
  bool dark = false;
  bool developerExtras = false;

  std::vector<std::string> ToArgv() const;
};

common::Result<PageProgramArgs> ParsePageProgramArgs(const std::vector<std::string>& argv);

// The page process's main: returns its exit status.
int RunPageProgram(int argc, char** argv);

}  // namespace framehold::shell
