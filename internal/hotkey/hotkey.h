// The global hotkey service: one key combination registered system-wide,
// delivered as one key-down event per press. The engine talks only to these
// interfaces, so tests can stand in fakes and other platforms their backends.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/common/error.h"

namespace framehold::hotkey {

// Codes that Register's errors carry (common::Error::Has) when the reason is
// known, so that callers can tell a combination held by another program from
// one that cannot work here at all.
inline constexpr std::string_view kCodeTaken = "taken";           // another client holds it
inline constexpr std::string_view kCodeNoDisplay = "no-display";  // no display to register on
inline constexpr std::string_view kCodeNoKey = "no-keycode";      // the layout cannot type the key

// What a registered combination does on this desktop beyond "it works",
// for the user: a desktop may bind it to another key, bind it only for some
// windows, or not at all.
struct Report {
  // False when nothing delivers presses although Register succeeded (a
  // desktop that took the request but bound nothing).
  bool listening = true;
  // Something the user has to act on (shown as the shortcut's problem), or
  // empty.
  std::string problem;
  // Which trigger is active where, when that is not simply the combination
  // everywhere; or empty.
  std::string hint;
  // The desktop binds nothing for Wayland windows: there only the command
  // trigger (`framehold --capture`) bound in its keyboard settings captures.
  bool needsCommand = false;
};

// One combination. A handle may be used from any thread; Register and
// Unregister may also run on a thread that no main loop serves.
class Handle {
 public:
  virtual ~Handle() = default;

  // Registers the combination system-wide. The error text is meant for the
  // user and starts with "hotkey: ".
  virtual common::Status Register() = 0;

  // Blocks until the next press and takes it from the queue (true), or until
  // the stop is requested or the queue has ended (false). A requested stop
  // wins over a press that is ready at the same moment.
  virtual bool Wait(std::stop_token stop) = 0;

  // Releases the combination and ends the queue. Once it returns, the
  // combination is free for other clients again.
  virtual common::Status Unregister() = 0;

  // After a successful Register; may change while registered (a desktop
  // that answers late or rebinds). Callable from any thread.
  virtual Report Describe() const { return {}; }
};

class Service {
 public:
  virtual ~Service() = default;

  // Modifier codes and key code as the shortcut grammar gives them (classic
  // Mac modifier bits, macOS virtual key codes). Never fails: problems show
  // in Register.
  virtual std::unique_ptr<Handle> New(std::span<const std::uint32_t> modifiers,
                                      std::uint32_t key) = 0;
};

// The backends of this session, chosen at run time: the X11 grab, and on a
// Wayland session also the desktop's GlobalShortcuts portal (see
// hotkey_wayland.cpp).
std::shared_ptr<Service> System();

}  // namespace framehold::hotkey
