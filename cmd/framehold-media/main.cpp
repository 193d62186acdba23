// framehold-media: the local media service that development builds and the
// integration tests talk to. Listens on 127.0.0.1 only; never a production
// server.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cmd/framehold-media/listener.h"
#include "cmd/framehold-media/options.h"
#include "cmd/framehold-media/service.h"
#include "cmd/framehold-media/store.h"
#include "internal/common/log.h"
#include "internal/common/version.h"

namespace {

// Uploads are held in memory while they are parsed; this bounds one request.
constexpr std::size_t kMaxRequestBytes = std::size_t{512} * 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
  using namespace framehold;
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto options = media::ParseOptions(args);
  if (!options) {
    std::fprintf(stderr, "framehold-media: %s\n%s", options.error().Text().c_str(),
                 media::kUsageText);
    return 2;
  }
  if (options->help) {
    std::fputs(media::kUsageText, stdout);
    return 0;
  }
  if (options->version) {
    const std::string_view version = common::Version();
    std::printf("framehold-media %.*s\n", static_cast<int>(version.size()), version.data());
    return 0;
  }

  auto store = media::Store::Open(options->dataDir, options->limit);
  if (!store) {
    std::fprintf(stderr, "framehold-media: %s\n", store.error().Text().c_str());
    return 1;
  }

  // Signals are taken by one thread with sigwait, which may stop the server;
  // every other thread (httplib's workers included) inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  media::ListenerLimits limits;
  limits.connection.header = std::chrono::seconds(options->headerTimeout);
  limits.drain = std::chrono::seconds(options->drainTimeout);
  media::Listener srv(limits);
  media::Service service(*options, std::move(*store));
  service.Install(srv);
  srv.set_payload_max_length(kMaxRequestBytes);

  auto port = srv.Bind(options->port);
  if (!port) {
    std::fprintf(stderr, "framehold-media: %s\n", port.error().Text().c_str());
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(*port);
  std::printf("listening on %s\n", url.c_str());
  std::fflush(stdout);
  common::Log("framehold-media: listening on " + url + ", data in " + options->dataDir);

  // A stop lets the requests in progress finish and be answered (within the
  // drain time): an upload stored but never acknowledged would be sent
  // again by its client and held twice.
  std::atomic<bool> serving = true;
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    if (serving) common::Log(std::string("framehold-media: ") + strsignal(sig) + ": stopping");
    srv.Stop();
  });
  auto served = srv.Serve();
  if (!served) common::Log("framehold-media: " + served.error().Text());
  // Wake the waiter if the server ended on its own.
  serving = false;
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  common::Log("framehold-media: stopped");
  return served ? 0 : 1;
}
