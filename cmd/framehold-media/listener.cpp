/*
 * Accepts loopback connections on the thread that calls Serve and answers them on a pool of
 * workers. Bind comes first, then Serve, which runs until Stop. Accept puts each new descriptor in
 * queue_, where a thread in Work picks it up for ServeConnection; mu_ guards queue_, serving_ and
 * stopping_. The eventfds stop_ and abort_ are written but not read, so once signalled they stay
 * readable for every thread that polls them.
 */
#include "cmd/framehold-media/listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "internal/common/log.h"
#include "internal/common/syserror.h"

namespace framehold::media {

Listener::Listener(const ListenerLimits& limits)
    : limits_(limits),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      abort_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      spare_(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {}

// Serve has already joined the workers unless it ended on a poll error. Workers empty queue_
// before they leave, so descriptors remain here only if no worker ran.
Listener::~Listener() {
  Stop();
  for (std::thread& t : workers_) t.join();
  for (int fd : queue_) ::close(fd);
}

common::Result<int> Listener::Bind(int port) {
  if (stop_.Get() < 0 || abort_.Get() < 0) {
    return common::Fail(common::SysError("eventfd", "", errno));
  }
  listen_ = common::Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listen_.Get() < 0) return common::Fail(common::SysError("socket", "", errno));
  const int on = 1;
  ::setsockopt(listen_.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(listen_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_.Get(), SOMAXCONN) != 0) {
    return common::Fail(common::SysError("listen on", "127.0.0.1:" + std::to_string(port), errno));
  }
  // With port 0 the kernel picks a free port, and this call finds out which one to return.
  socklen_t len = sizeof addr;
  if (::getsockname(listen_.Get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return common::Fail(common::SysError("getsockname", "", errno));
  }
  return ntohs(addr.sin_port);
}

void Listener::Stop() {
  {
    // Set under the lock, so a worker cannot test the flag, miss the change and then sleep through
    // the notification.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stopped_ = true;
  ready_.notify_all();
  const std::uint64_t one = 1;
  if (stop_.Get() >= 0) (void)!::write(stop_.Get(), &one, sizeof one);
}

common::Status Listener::Serve() {
  if (listen_.Get() < 0) return common::Fail("serve: not bound");
  for (std::size_t i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { Work(); });
  for (;;) {
    pollfd fds[2] = {{listen_.Get(), POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return common::Fail(common::SysError("poll", "", errno));
    }
    if (fds[1].revents != 0) break;
    Accept();
  }
  // Connections that come now are refused rather than left waiting.
  listen_.Reset();

  // The drain time covers queued connections as well as those being served.
  const auto deadline = std::chrono::steady_clock::now() + limits_.drain;
  {
    std::unique_lock lock(mu_);
    if (!idle_.wait_until(lock, deadline, [this] { return serving_ == 0 && queue_.empty(); })) {
      common::Log("framehold-media: stopping: " + std::to_string(serving_ + queue_.size()) +
                  " connection(s) still busy after the drain time; their requests are cut");
    }
  }
  // Ends reads that still wait, so the joins below need not sit out their full time limits.
  const std::uint64_t one = 1;
  (void)!::write(abort_.Get(), &one, sizeof one);
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  return {};
}

void Listener::Accept() {
  int fd = ::accept4(listen_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spare_.Get() >= 0) {
    if (!outOfDescriptors_) {
      common::Log(
          "framehold-media: out of file descriptors: new connections are closed until "
          "some are free");
      outOfDescriptors_ = true;
    }
    // The waiting connection would keep the listening socket readable and Serve would spin. Giving
    // up the spare frees one descriptor, enough to accept that connection and close it. If the
    // spare cannot be opened again, the next shortage takes the branch below.
    spare_.Reset();
    const int refused = ::accept4(listen_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (refused >= 0) ::close(refused);
    spare_ = common::Fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    return;
  }
  if (fd < 0) {
    // Out of descriptors without a spare, or of memory: the listening socket
    // stays readable, so wait a little instead of asking again at once.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      if (!outOfDescriptors_) {
        common::Log("framehold-media: accept: " + std::string(std::strerror(errno)));
        outOfDescriptors_ = true;
      }
      // Waits on stop_ so that a stop cuts the 100 ms short.
      pollfd stop{stop_.Get(), POLLIN, 0};
      (void)::poll(&stop, 1, 100);
    }
    return;  // otherwise a connection that went away before it was taken
  }
  // The next shortage is logged again, once per spell.
  outOfDescriptors_ = false;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  {
    std::lock_guard lock(mu_);
    queue_.push_back(fd);
  }
  ready_.notify_one();
}

void Listener::Work() {
  for (;;) {
    int fd = -1;
    {
      std::unique_lock lock(mu_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Connections accepted before the stop are served all the same.
      if (queue_.empty()) return;
      fd = queue_.front();
      queue_.pop_front();
      // Raised under the same lock as the pop, so Serve cannot find both the queue and the count
      // empty while a connection changes hands.
      ++serving_;
    }
    // Runs without the lock, so other workers can take connections meanwhile.
    ServeConnection(fd);
    {
      std::lock_guard lock(mu_);
      --serving_;
    }
    idle_.notify_all();
  }
}

void Listener::ServeConnection(int raw) {
  common::Fd fd(raw);
  Connection conn(fd.Get(), stop_.Get(), abort_.Get(), limits_.connection);
  // The first request's header counts from the moment the connection is
  // served; later ones from their first byte.
  for (std::size_t n = 1; n <= limits_.requestsPerConnection; ++n) {
    // stopped_ is tested first because AwaitRequest returns true for bytes already buffered, even
    // after a stop.
    if (n > 1 && (stopped_ || !conn.AwaitRequest(limits_.keepAlive))) break;
    conn.BeginRequest();
    bool closed = false;
    // Tells httplib to close after this answer. A stop that comes later is caught at the top of
    // the next round.
    const bool last = n == limits_.requestsPerConnection || stopped_;
    if (!process_request(conn, last, closed, {}) || closed) break;
  }
  ::shutdown(fd.Get(), SHUT_RDWR);
}

}  // namespace framehold::media
