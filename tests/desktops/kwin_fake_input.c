/* fh_kwin_fake_input: input as a user gives it, through KWin's
 * org_kde_kwin_fake_input (KWin 5.27 has no virtual-keyboard protocol, so
 * wtype cannot work there, and xdotool would reach only Xwayland).
 *   fh_kwin_fake_input key CODE...   presses the Linux key codes in order, releases them in reverse
 *   fh_kwin_fake_input pointer X Y   moves the pointer to (X, Y) in the global space
 * KWin offers the interface only to a program that a desktop file lists with
 * X-KDE-Wayland-Interfaces (with-kde.sh --fake-input writes one). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input *fake;

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *iface,
                   uint32_t version) {
  (void)data;
  if (strcmp(iface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fake = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener listener = {global, global_remove};

int main(int argc, char **argv) {
  if (argc < 3 || (strcmp(argv[1], "key") != 0 && !(strcmp(argv[1], "pointer") == 0 && argc == 4))) {
    fprintf(stderr, "usage: %s key CODE... | pointer X Y\n", argv[0]);
    return 2;
  }
  struct wl_display *display = wl_display_connect(NULL);
  if (!display) {
    fprintf(stderr, "cannot connect to the Wayland display\n");
    return 1;
  }
  wl_registry_add_listener(wl_display_get_registry(display), &listener, NULL);
  wl_display_roundtrip(display);
  if (!fake) {
    fprintf(stderr, "KWin does not offer org_kde_kwin_fake_input to this program\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake, "fh_kwin_fake_input", "test input");
  if (strcmp(argv[1], "pointer") == 0) {
    org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_int(atoi(argv[2])),
                                                    wl_fixed_from_int(atoi(argv[3])));
  } else {
    for (int i = 2; i < argc; i++)
      org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)atoi(argv[i]), 1);
    wl_display_roundtrip(display);
    for (int i = argc - 1; i >= 2; i--)
      org_kde_kwin_fake_input_keyboard_key(fake, (uint32_t)atoi(argv[i]), 0);
  }
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
