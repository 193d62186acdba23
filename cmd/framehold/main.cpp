// framehold: the tray client. Until the desktop shell is built, it points the
// user at the command-line companion, which can already run headless.
#include <cstdio>

int main() {
  std::fputs(
      "framehold: the tray is not built yet.\n"
      "Run 'framehold-cli run' to capture with the shortcut without a tray,\n"
      "or 'framehold-cli --help' for every command.\n",
      stderr);
  return 0;
}
