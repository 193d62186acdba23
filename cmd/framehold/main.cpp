// framehold: the tray client. Until the desktop shell is built it says so and
// shows the command-line companion's commands, which already capture and
// upload without a tray ("framehold-cli run").
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int, char** argv) {
  std::fputs(
      "framehold: the tray is not built yet; framehold-cli does the work meanwhile.\n"
      "Headless capture with the shortcut: framehold-cli run\n\n",
      stderr);
  // framehold-cli is installed beside this program in the build tree.
  std::string self = argv[0];
  std::string dir = self.substr(0, self.find_last_of('/') + 1);
  std::string cli = dir + "../framehold-cli/framehold-cli";
  execl(cli.c_str(), cli.c_str(), "--help", static_cast<char*>(nullptr));
  execlp("framehold-cli", "framehold-cli", "--help", static_cast<char*>(nullptr));
  std::perror("framehold: cannot start framehold-cli");
  return 1;
}
