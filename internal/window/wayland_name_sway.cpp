// sway's IPC (i3's protocol): one GET_TREE request on the socket that
// SWAYSOCK names, and the focused node of the tree it returns. A message is
// "i3-ipc", the payload's length and the message type (32-bit, the host's
// byte order), then the payload.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

#include "internal/common/fd.h"
#include "internal/window/wayland_name.h"

namespace framehold::window {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kMagic = "i3-ipc";
constexpr std::uint32_t kGetTree = 4;
constexpr std::size_t kHeader = 14;  // magic, length, type
// A tree of a few hundred windows is some hundreds of kilobytes.
constexpr std::uint32_t kMaxReply = 32u << 20;
// The whole exchange: sway answers in milliseconds, a hung one never.
constexpr auto kBound = std::chrono::milliseconds(1500);

// Waits for the socket to be ready for events before the deadline.
bool Ready(int fd, short events, Clock::time_point deadline) {
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

bool SendAll(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    if (!Ready(fd, POLLOUT, deadline)) return false;
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ReadAll(int fd, char* out, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (!Ready(fd, POLLIN, deadline)) return false;
    const ssize_t n = ::recv(fd, out, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string Header(std::uint32_t length, std::uint32_t type) {
  std::string h(kMagic);
  h.append(reinterpret_cast<const char*>(&length), sizeof length);
  h.append(reinterpret_cast<const char*>(&type), sizeof type);
  return h;
}

// The reply to GET_TREE, or nothing.
std::optional<std::string> Tree(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, path.data(), path.size());
  common::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.Get() < 0) return std::nullopt;
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return std::nullopt;
  }
  const auto deadline = Clock::now() + kBound;
  if (!SendAll(fd.Get(), Header(0, kGetTree), deadline)) return std::nullopt;
  char head[kHeader];
  if (!ReadAll(fd.Get(), head, sizeof head, deadline)) return std::nullopt;
  std::uint32_t length = 0, type = 0;
  std::memcpy(&length, head + kMagic.size(), sizeof length);
  std::memcpy(&type, head + kMagic.size() + 4, sizeof type);
  if (std::string_view(head, kMagic.size()) != kMagic || type != kGetTree || length > kMaxReply) {
    return std::nullopt;
  }
  std::string body(length, '\0');
  if (!ReadAll(fd.Get(), body.data(), body.size(), deadline)) return std::nullopt;
  return body;
}

std::string Text(const nlohmann::json& node, const char* key) {
  auto it = node.find(key);
  return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool Empty(const nlohmann::json& node, const char* key) {
  auto it = node.find(key);
  return it == node.end() || !it->is_array() || it->empty();
}

const nlohmann::json* FocusedNode(const nlohmann::json& node, int depth) {
  if (!node.is_object() || depth > 64) return nullptr;
  if (auto f = node.find("focused"); f != node.end() && f->is_boolean() && f->get<bool>()) {
    return &node;
  }
  for (const char* key : {"nodes", "floating_nodes"}) {
    auto it = node.find(key);
    if (it == node.end() || !it->is_array()) continue;
    for (const nlohmann::json& child : *it) {
      if (const nlohmann::json* found = FocusedNode(child, depth + 1)) return found;
    }
  }
  return nullptr;
}

class SwayNamer final : public Namer {
 public:
  explicit SwayNamer(std::string path) : path_(std::move(path)) {}
  std::optional<Focused> Focus() override {
    std::optional<std::string> tree = Tree(path_);
    if (!tree) return std::nullopt;
    return FocusedInSwayTree(*tree);
  }

 private:
  std::string path_;
};

}  // namespace

std::optional<Focused> FocusedInSwayTree(std::string_view json) {
  const nlohmann::json tree = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (tree.is_discarded()) return std::nullopt;
  const nlohmann::json* node = FocusedNode(tree, 0);
  if (node == nullptr) return std::nullopt;
  // A workspace or output holds the focus when it has no window; a
  // container of several windows when the user focused the parent.
  const std::string type = Text(*node, "type");
  if ((type != "con" && type != "floating_con") || !Empty(*node, "nodes") ||
      !Empty(*node, "floating_nodes")) {
    return std::nullopt;
  }
  Focused f;
  f.title = Text(*node, "name");
  f.app = Text(*node, "app_id");
  if (f.app.empty()) {
    if (auto props = node->find("window_properties"); props != node->end() && props->is_object()) {
      f.app = Text(*props, "class");
    }
  }
  if (auto pid = node->find("pid"); pid != node->end() && pid->is_number_integer()) {
    f.pid = std::max<std::int64_t>(pid->get<std::int64_t>(), 0);
  }
  return f;
}

std::unique_ptr<Namer> NewSwayNamer(std::string socketPath) {
  return std::make_unique<SwayNamer>(std::move(socketPath));
}

}  // namespace framehold::window
