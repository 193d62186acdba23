// One client connection as httplib reads and writes it, with the limits that
// keep slow clients from holding a worker: the whole header of a request
// (request line included) must arrive within a deadline and within a size,
// however the client spreads its bytes; after the header, each read and
// write must make progress within the idle timeout. When the service stops,
// a connection takes no further request but the one in progress goes on to
// its answer; when the drain deadline passes, reads end at once (a request
// cut there is never handled, so nothing unanswered is stored) while the
// answers of handled requests still go out within the idle timeout.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace framehold::media {

struct ConnectionLimits {
  std::chrono::milliseconds header{10'000};  // from a request's first byte to its blank line
  std::chrono::milliseconds idle{5'000};     // one read or write, after the header
  std::size_t headerBytes = 64 * 1024;
};

class Connection : public httplib::Stream {
 public:
  // Owns no descriptor. stopFd and abortFd are eventfds that become readable
  // when the service stops and when its drain deadline passes.
  Connection(int fd, int stopFd, int abortFd, const ConnectionLimits& limits);

  // Starts the header deadline of the next request.
  void BeginRequest();
  // Waits up to `patience` for the next request's first byte; false when
  // none comes, the peer closed or the service stops.
  bool AwaitRequest(std::chrono::milliseconds patience) const;

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  // Waits for `events` on the socket until the current limit; false on time
  // out, error, or for reads the drain deadline.
  bool Wait(short events) const;

  const int fd_;
  const int stopFd_;
  const int abortFd_;
  const ConnectionLimits limits_;
  bool inHeader_ = false;
  std::chrono::steady_clock::time_point headerDeadline_;
  std::size_t headerSeen_ = 0;
  std::uint32_t tail_ = 0;  // the last four header bytes, to find "\r\n\r\n"
  char buf_[16 * 1024];
  std::size_t pos_ = 0, len_ = 0;
};

}  // namespace framehold::media
