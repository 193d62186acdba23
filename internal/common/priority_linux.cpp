#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

#include "internal/common/priority.h"

namespace framehold::common {

void EnterBackground(std::string_view name) {
  // On Linux the nice value belongs to the thread: PRIO_PROCESS with a
  // thread id changes that thread alone.
  const auto tid = static_cast<id_t>(::gettid());
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (errno == 0 && now < kBackgroundNice) (void)::setpriority(PRIO_PROCESS, tid, kBackgroundNice);
  const std::string cut(name.substr(0, 15));
  (void)::pthread_setname_np(::pthread_self(), cut.c_str());
}

unsigned FreeCores() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  const unsigned cores = online > 0 ? static_cast<unsigned>(online) : 1;
  // /proc/loadavg's fourth field: runnable tasks / all tasks, the reader
  // among the runnable ones.
  std::ifstream in("/proc/loadavg");
  double a = 0, b = 0, c = 0;
  unsigned running = 0;
  char slash = 0;
  if (!(in >> a >> b >> c >> running >> slash) || slash != '/') return cores;
  const unsigned others = running > 0 ? running - 1 : 0;
  return others >= cores ? 1 : cores - others;
}

}  // namespace framehold::common
