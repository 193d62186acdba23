// X11 backend of the global hotkey service: passive key grabs on the root
// window. Each registration owns its own connection and event thread, so its
// grabs and events never mix with another registration's, and a second
// registration of the same combination in this process is refused exactly
// like one held by another program. The grabs follow changes of the keyboard
// mapping: the event thread grabs the combination's new key codes before it
// lets go of the old ones.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "internal/common/fd.h"
#include "internal/common/log.h"
#include "internal/common/syserror.h"
#include "internal/hotkey/autorepeat_x11.h"
#include "internal/hotkey/backends.h"
#include "internal/hotkey/hotkey.h"
#include "internal/hotkey/keymap_x11.h"
#include "internal/hotkey/keysym_x11.h"
#include "internal/hotkey/queue.h"
#include "internal/shortcut/shortcut.h"
#include "internal/x11/connection.h"

namespace framehold::hotkey {
namespace {

// A refusal whose reason callers can tell apart (Error::Has with its code)
// and name in their own words: the reason is the error's cause, under the
// common prefix. Converts where Fail takes an Error.
struct Refusal {
  std::string_view reason;
  std::string_view code;

  operator common::Error() const {  // NOLINT(google-explicit-constructor)
    return common::Error::Wrap("hotkey: failed to register, ",
                               common::Error(std::string(reason), std::string(code)));
  }
};

constexpr Refusal kNoDisplay{"no X11 display (is DISPLAY set?)", kCodeNoDisplay};
constexpr Refusal kTaken{"another application holds this combination", kCodeTaken};
constexpr Refusal kNoKey{"the keyboard layout has no key for this combination", kCodeNoKey};
constexpr std::uint8_t kBadAccess = 10;

using x11::Reply;

struct KeySymbolsFree {
  void operator()(xcb_key_symbols_t* s) const { xcb_key_symbols_free(s); }
};
using KeySymbols = std::unique_ptr<xcb_key_symbols_t, KeySymbolsFree>;

struct KeyGrab {
  xcb_keycode_t keycode;
  std::uint16_t modifiers;

  bool operator==(const KeyGrab&) const = default;
};

std::vector<xcb_keycode_t> KeycodesFor(xcb_key_symbols_t* syms, xcb_keysym_t keysym) {
  std::vector<xcb_keycode_t> out;
  Reply<xcb_keycode_t> list(xcb_key_symbols_get_keycode(syms, keysym));
  for (const xcb_keycode_t* k = list.get(); k != nullptr && *k != XCB_NO_SYMBOL; ++k) {
    if (std::ranges::find(out, *k) == out.end()) out.push_back(*k);
  }
  return out;
}

std::uint16_t ModifierMask(std::span<const std::uint32_t> modifiers) {
  std::uint16_t mask = 0;
  for (std::uint32_t m : modifiers) {
    switch (m) {
      case shortcut::kCtrl:
        mask |= XCB_MOD_MASK_CONTROL;
        break;
      case shortcut::kAlt:
        mask |= XCB_MOD_MASK_1;
        break;
      case shortcut::kShift:
        mask |= XCB_MOD_MASK_SHIFT;
        break;
      case shortcut::kCmd:
        mask |= XCB_MOD_MASK_4;
        break;
      default:
        break;
    }
  }
  return mask;
}

// The modifier bit that NumLock sets on this server (usually Mod2), or 0.
std::uint16_t NumLockMask(xcb_connection_t* c, xcb_key_symbols_t* syms) {
  const std::vector<xcb_keycode_t> numlock = KeycodesFor(syms, XK_Num_Lock);
  if (numlock.empty()) return 0;
  Reply<xcb_get_modifier_mapping_reply_t> map(
      xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
  if (!map) return 0;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
  const int per = map->keycodes_per_modifier;
  for (int mod = 0; mod < 8; ++mod) {
    for (int i = 0; i < per; ++i) {
      if (std::ranges::find(numlock, codes[mod * per + i]) != numlock.end()) {
        return static_cast<std::uint16_t>(1u << mod);
      }
    }
  }
  return 0;
}

// What a combination takes under the keyboard mapping now in force: the
// key codes that carry the keysym and one grab per code and lock variant.
// No key codes when the keyboard has no such key.
struct Grabs {
  std::vector<xcb_keycode_t> keycodes;
  std::vector<KeyGrab> grabs;
};

Grabs GrabsFor(xcb_connection_t* c, xcb_keysym_t keysym, std::uint16_t modifiers) {
  // Fresh symbols each time: they are what the server says now.
  KeySymbols syms(xcb_key_symbols_alloc(c));
  if (!syms) return {};
  Grabs out;
  out.keycodes = KeycodesFor(syms.get(), keysym);
  // A passive grab matches the modifier state exactly, so CapsLock or
  // NumLock being on would hide the combination: grab every variant.
  const std::uint16_t numlock = NumLockMask(c, syms.get());
  std::vector<std::uint16_t> variants = {0, XCB_MOD_MASK_LOCK};
  if (numlock != 0 && numlock != XCB_MOD_MASK_LOCK) {
    variants.push_back(numlock);
    variants.push_back(static_cast<std::uint16_t>(numlock | XCB_MOD_MASK_LOCK));
  }
  for (xcb_keycode_t k : out.keycodes) {
    for (std::uint16_t v : variants) {
      out.grabs.push_back({k, static_cast<std::uint16_t>(modifiers | v)});
    }
  }
  return out;
}

// Makes the grabs, adding those the server accepts to `got`. Returns 0, or
// the error code of a refusal, BadAccess (held by another client) first.
std::uint8_t Grab(xcb_connection_t* c, xcb_window_t root, const std::vector<KeyGrab>& want,
                  std::vector<KeyGrab>& got) {
  std::vector<xcb_void_cookie_t> sent;
  for (const KeyGrab& g : want) {
    sent.push_back(xcb_grab_key_checked(c, 0, root, g.modifiers, g.keycode, XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC));
  }
  std::uint8_t error = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    Reply<xcb_generic_error_t> err(xcb_request_check(c, sent[i]));
    if (!err) {
      got.push_back(want[i]);
    } else if (error == 0 || err->error_code == kBadAccess) {
      error = err->error_code;
    }
  }
  return error;
}

// Ungrabs and waits for the server to have done it, so that the
// combination is free for others when this returns.
void Release(xcb_connection_t* c, xcb_window_t root, const std::vector<KeyGrab>& grabs) {
  for (const KeyGrab& g : grabs) xcb_ungrab_key(c, g.keycode, root, g.modifiers);
  Reply<xcb_get_input_focus_reply_t> sync(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

class X11Handle final : public Handle {
 public:
  X11Handle(std::span<const std::uint32_t> modifiers, std::uint32_t key)
      : modifiers_(ModifierMask(modifiers)), key_(key) {}
  ~X11Handle() override { (void)Unregister(); }

  common::Status Register() override;
  bool Wait(std::stop_token stop) override { return queue_.Wait(std::move(stop)); }
  common::Status Unregister() override;

 private:
  common::Status GrabAll(xcb_connection_t* c, xcb_window_t root);
  void Loop();
  void Regrab(xcb_connection_t* c);

  const std::uint16_t modifiers_;
  const std::uint32_t key_;
  KeyQueue queue_;

  std::mutex mu_;  // serialises Register and Unregister
  bool registered_ = false;
  bool done_ = false;
  // Written by Register and then only by the event thread (Regrab) until
  // Unregister has joined it.
  x11::Connection conn_;
  xcb_window_t root_ = 0;
  xcb_keysym_t keysym_ = 0;
  std::vector<xcb_keycode_t> keycodes_;
  std::vector<KeyGrab> grabs_;
  common::Fd wake_;
  std::thread thread_;
};

common::Status X11Handle::Register() {
  std::lock_guard lock(mu_);
  if (registered_) return {};
  if (done_) return common::Fail("hotkey: failed to register, the handle was unregistered");

  int screen_num = 0;
  x11::Connection conn = x11::Connect(&screen_num);
  if (xcb_connection_has_error(conn.get())) return common::Fail(kNoDisplay);
  const xcb_screen_t* screen = x11::Screen(conn.get(), screen_num);
  if (screen == nullptr) return common::Fail(kNoDisplay);
  const xcb_window_t root = screen->root;

  // Before the key codes are looked up: a mapping change from here on is
  // queued and leads to a regrab on the event thread.
  SelectKeymapChanges(conn.get());
  if (auto st = GrabAll(conn.get(), root); !st) return st;

  common::Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.Get() < 0) {
    const int err = errno;
    Release(conn.get(), root, grabs_);
    grabs_.clear();
    return common::Fail("hotkey: failed to register, eventfd: " + common::ErrnoText(err));
  }
  RequestDetectableAutoRepeat(conn.get());

  conn_ = std::move(conn);
  root_ = root;
  wake_ = std::move(wake);
  registered_ = true;
  // From here on only the event thread touches the connection, until
  // Unregister has joined it.
  thread_ = std::thread([this] { Loop(); });
  return {};
}

common::Status X11Handle::GrabAll(xcb_connection_t* c, xcb_window_t root) {
  const std::optional<std::uint32_t> keysym = KeysymFor(key_);
  if (!keysym) {
    return common::Fail("hotkey: failed to register, key code " + std::to_string(key_) +
                        " has no X11 key");
  }
  keysym_ = *keysym;
  Grabs want = GrabsFor(c, keysym_, modifiers_);
  if (xcb_connection_has_error(c)) return common::Fail(kNoDisplay);
  keycodes_ = std::move(want.keycodes);
  if (keycodes_.empty()) {
    return common::Fail(kNoKey);
  }

  grabs_.clear();
  const std::uint8_t error = Grab(c, root, want.grabs, grabs_);
  if (xcb_connection_has_error(c)) return common::Fail(kNoDisplay);
  if (error == 0) return {};
  Release(c, root, grabs_);
  grabs_.clear();
  if (error == kBadAccess) return common::Fail(kTaken);
  return common::Fail("hotkey: failed to register, X error " + std::to_string(error));
}

// After a mapping change: grab what the combination takes now, then let go
// of what it no longer takes, so that a key that stays where it was is
// never without its grab. Key events that the server sent before the change
// are already queued and were matched against the old key codes; later ones
// are matched against the new.
void X11Handle::Regrab(xcb_connection_t* c) {
  Grabs want = GrabsFor(c, keysym_, modifiers_);
  std::vector<KeyGrab> added, kept, stale;
  for (const KeyGrab& g : want.grabs) {
    if (std::ranges::find(grabs_, g) == grabs_.end()) added.push_back(g);
  }
  for (const KeyGrab& g : grabs_) {
    (std::ranges::find(want.grabs, g) == want.grabs.end() ? stale : kept).push_back(g);
  }
  keycodes_ = std::move(want.keycodes);
  if (added.empty() && stale.empty()) return;
  const std::uint8_t error = Grab(c, root_, added, kept);
  Release(c, root_, stale);
  grabs_ = std::move(kept);
  if (error == kBadAccess) {
    common::Log(
        "hotkey: after a keyboard mapping change, another application holds this combination");
  } else if (error != 0) {
    common::Log("hotkey: after a keyboard mapping change, X error " + std::to_string(error));
  } else if (keycodes_.empty()) {
    common::Log(
        "hotkey: after a keyboard mapping change, the keyboard has no key for this "
        "combination");
  }
}

void X11Handle::Loop() {
  xcb_connection_t* c = conn_.get();
  bool down = false;
  xcb_keycode_t held = 0;
  for (;;) {
    while (Reply<xcb_generic_event_t> ev{xcb_poll_for_event(c)}) {
      const std::uint8_t type = ev->response_type & 0x7f;
      // While the grab is active every key reaches this client, so only
      // the grabbed keys count.
      if (IsKeymapChange(c, ev.get())) {
        Regrab(c);
      } else if (type == XCB_KEY_PRESS) {
        const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(ev.get());
        if (!down && std::ranges::find(keycodes_, e->detail) != keycodes_.end()) {
          down = true;
          held = e->detail;
          queue_.Push();
        }
      } else if (type == XCB_KEY_RELEASE) {
        const auto* e = reinterpret_cast<const xcb_key_release_event_t*>(ev.get());
        if (down && e->detail == held) down = false;
      }
    }
    if (xcb_connection_has_error(c)) {
      // The server went away: no press can come any more.
      queue_.End();
      return;
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
      queue_.End();
      return;
    }
    if (fds[1].revents != 0) return;
  }
}

common::Status X11Handle::Unregister() {
  std::lock_guard lock(mu_);
  done_ = true;
  queue_.End();
  if (!registered_) return {};
  registered_ = false;
  const std::uint64_t one = 1;
  while (::write(wake_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
  Release(conn_.get(), root_, grabs_);
  grabs_.clear();
  conn_.reset();
  wake_.Reset();
  return {};
}

}  // namespace

std::unique_ptr<Handle> NewX11(std::span<const std::uint32_t> modifiers, std::uint32_t key) {
  return std::make_unique<X11Handle>(modifiers, key);
}

}  // namespace framehold::hotkey
