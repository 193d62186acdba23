// Accepting connections for the service. httplib parses the requests and runs
// the routes; accepting, the worker threads and the limits of each
// connection (see connection.h) are ours, because httplib's own loop gives a
// client that trickles its header a worker for as long as it keeps sending.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "cmd/framehold-media/connection.h"
#include "internal/common/error.h"
#include "internal/common/fd.h"

namespace framehold::media {

struct ListenerLimits {
  ConnectionLimits connection;
  std::size_t workers = 32;                    // connections served at once; more wait their turn
  std::chrono::milliseconds keepAlive{5'000};  // idle wait for the next request
  std::size_t requestsPerConnection = 100;
};

class Listener : public httplib::Server {
 public:
  explicit Listener(const ListenerLimits& limits);
  ~Listener() override;

  // Binds 127.0.0.1:port (0 picks a free port) and returns the port.
  common::Result<int> Bind(int port);
  // Serves until Stop; connections in progress finish their current request.
  common::Status Serve();
  // May be called from any thread, also before Serve.
  void Stop();

 private:
  void Work();
  void ServeConnection(int fd);

  const ListenerLimits limits_;
  common::Fd listen_;
  common::Fd stop_;  // an eventfd, readable once Stop was called
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<int> queue_;  // accepted, not yet served; guarded by mu_
  bool stopping_ = false;  // guarded by mu_
  std::vector<std::thread> workers_;
};

}  // namespace framehold::media
