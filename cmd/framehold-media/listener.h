// Accepting connections for the service. httplib parses the requests and runs
// the routes; accepting, the worker threads and the limits of each
// connection (see connection.h) are ours, because httplib's own loop gives a
// client that trickles its header a worker for as long as it keeps sending.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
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
  std::chrono::milliseconds drain{30'000};     // for requests in progress once stopping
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
  // Serves until Stop. Then it accepts nothing more, and the connections
  // accepted already get their current request served and answered within
  // the drain time; past it, requests still being read are cut (see
  // connection.h). Returns once every worker has ended.
  common::Status Serve();
  // May be called from any thread, also before Serve.
  void Stop();

 private:
  void Accept();
  void Work();
  void ServeConnection(int fd);

  const ListenerLimits limits_;
  common::Fd listen_;
  common::Fd stop_;   // an eventfd, readable once Stop was called
  common::Fd abort_;  // an eventfd, readable once the drain time is over
  // Kept open for the moment the process runs out of descriptors: closing
  // it lets one waiting connection be accepted and closed, so the listening
  // socket does not stay readable with nothing able to take from it.
  common::Fd spare_;
  bool outOfDescriptors_ = false;  // said once per spell; Serve's thread only
  std::mutex mu_;
  std::condition_variable ready_;
  std::condition_variable idle_;  // a worker finished a connection
  std::deque<int> queue_;         // accepted, not yet served; guarded by mu_
  std::size_t serving_ = 0;       // connections being served; guarded by mu_
  bool stopping_ = false;         // guarded by mu_
  std::atomic<bool> stopped_{false};
  std::vector<std::thread> workers_;
};

}  // namespace framehold::media
