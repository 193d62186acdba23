// Ownership of the GLib objects the tray icon holds. Inside the shell only.
#pragma once

#include <memory>

#include <glib-object.h>

namespace framehold::shell::icon {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// One reference to a GObject (or a subclass), dropped on destruction.
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

}  // namespace framehold::shell::icon
