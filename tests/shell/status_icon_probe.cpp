// A program with nothing but the tray icon, for the icon's tests: it prints
// one line per callback on standard output ("activate X Y", "open", "quit")
// and ends on "quit" or on SIGTERM.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "internal/shell/status_icon.h"

namespace {

gboolean onTerm(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "status_icon_probe: no display\n");
    return 1;
  }
  g_unix_signal_add(SIGTERM, &onTerm, nullptr);
  framehold::shell::StatusIconCallbacks callbacks;
  callbacks.activate = [](framehold::shell::Point p) {
    std::printf("activate %d %d\n", p.x, p.y);
    std::fflush(stdout);
  };
  callbacks.open = [] { say("open"); };
  callbacks.quit = [] {
    say("quit");
    gtk_main_quit();
  };
  auto icon = framehold::shell::NewStatusIcon("Framehold", std::move(callbacks));
  say("ready");
  gtk_main();
  return 0;
}
