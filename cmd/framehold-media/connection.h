// One client connection as httplib reads and writes it, with the limits that
// keep slow clients from holding a worker: the whole header of a request
// (request line included) must arrive within a deadline and within a size,
// however the client spreads its bytes; after the header, each read and
// write must make progress within the idle timeout. A wake-up descriptor
// ends every wait at once when the service stops.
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
  // Owns neither descriptor.
  Connection(int fd, int stopFd, const ConnectionLimits& limits);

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
  // out, error or stop.
  bool Wait(short events) const;

  const int fd_;
  const int stopFd_;
  const ConnectionLimits limits_;
  bool inHeader_ = false;
  std::chrono::steady_clock::time_point headerDeadline_;
  std::size_t headerSeen_ = 0;
  std::uint32_t tail_ = 0;  // the last four header bytes, to find "\r\n\r\n"
  char buf_[16 * 1024];
  std::size_t pos_ = 0, len_ = 0;
};

}  // namespace framehold::media
