/*
 * Gives httplib a socket stream with bounds on waiting time and header size. The owner calls
 * BeginRequest before each request, which puts read into header mode; read leaves it when the
 * blank line has passed. AwaitRequest, used between requests, watches the stop descriptor, while
 * Wait, used within one, watches the abort descriptor for reads. Received bytes lie in buf_
 * between pos_ and len_ and may outlast a request, so a following request that came along early is
 * kept.
 */
#include "cmd/framehold-media/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace framehold::media {
namespace {

constexpr std::uint32_t kBlankLine = 0x0d0a0d0a;  // "\r\n\r\n"

void Address(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  }
  ip = text;
}

}  // namespace

Connection::Connection(int fd, int stopFd, int abortFd, const ConnectionLimits& limits)
    : fd_(fd), stopFd_(stopFd), abortFd_(abortFd), limits_(limits) {}

void Connection::BeginRequest() {
  inHeader_ = true;
  headerDeadline_ = std::chrono::steady_clock::now() + limits_.header;
  headerSeen_ = 0;
  // Cleared so that the end of the previous request cannot complete a blank line in this one.
  tail_ = 0;
}

bool Connection::AwaitRequest(std::chrono::milliseconds patience) const {
  // Bytes already taken from the socket would not show in poll.
  if (pos_ < len_) return true;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
  int n = 0;
  do {
    n = ::poll(fds, 2, static_cast<int>(patience.count()));
  } while (n < 0 && errno == EINTR);
  if (n <= 0 || fds[1].revents != 0) return false;
  // A peer that closed shows as readable; peek to tell it from data.
  char byte = 0;
  return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

bool Connection::Wait(short events) const {
  for (;;) {
    auto limit = limits_.idle;
    if (inHeader_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          headerDeadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      // The cast drops fractions, so one millisecond is added to wake after the deadline, not just
      // before it: with 7.6 ms left, poll waits 8.
      limit = std::min(limit, left + std::chrono::milliseconds(1));
    }
    // Only reads end at the deadline: a request handled already is answered.
    const bool reading = (events & POLLIN) != 0;
    pollfd fds[2] = {{fd_, events, 0}, {abortFd_, POLLIN, 0}};
    const int n = ::poll(fds, reading ? 2 : 1, static_cast<int>(limit.count()));
    // In header mode the time left is worked out again, so signals do not stretch the deadline.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || (reading && fds[1].revents != 0)) return false;
    return true;
  }
}

bool Connection::is_readable() const { return pos_ < len_ || Wait(POLLIN); }

bool Connection::is_writable() const { return Wait(POLLOUT); }

ssize_t Connection::read(char* ptr, size_t size) {
  if (pos_ == len_) {
    if (!Wait(POLLIN)) return -1;
    ssize_t n = 0;
    do {
      n = ::recv(fd_, buf_, sizeof buf_, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
  }
  const std::size_t take = std::min(size, len_ - pos_);
  std::copy_n(buf_ + pos_, take, ptr);
  pos_ += take;
  if (inHeader_) {
    // Only bytes handed to the caller are scanned, and tail_ lasts between calls, so a blank line
    // split over two reads is still found.
    for (std::size_t i = 0; i < take && inHeader_; ++i) {
      tail_ = (tail_ << 8) | static_cast<unsigned char>(ptr[i]);
      if (tail_ == kBlankLine) inHeader_ = false;
    }
    headerSeen_ += take;
    if (inHeader_ && headerSeen_ > limits_.headerBytes) return -1;
  }
  return static_cast<ssize_t>(take);
}

ssize_t Connection::write(const char* ptr, size_t size) {
  if (!Wait(POLLOUT)) return -1;
  ssize_t n = 0;
  do {
    // MSG_NOSIGNAL makes a vanished peer an error return instead of a SIGPIPE. Fewer than size
    // bytes may be sent; the caller gets the count.
    n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) Address(addr, ip, port);
}

void Connection::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) Address(addr, ip, port);
}

}  // namespace framehold::media
