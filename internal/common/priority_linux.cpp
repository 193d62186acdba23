#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>

#include "internal/common/priority.h"

namespace framehold::common {

namespace {

void Name(std::string_view name) {
  const std::string cut(name.substr(0, 15));
  (void)::pthread_setname_np(::pthread_self(), cut.c_str());
}

void Nice() {
  // On Linux the nice value belongs to the thread: PRIO_PROCESS with a
  // thread id changes that thread alone.
  const auto tid = static_cast<id_t>(::gettid());
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (errno == 0 && now < kBackgroundNice) (void)::setpriority(PRIO_PROCESS, tid, kBackgroundNice);
}

// The cores this process may run on (a cpuset or an affinity mask can leave
// it fewer than the machine has).
unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace

void EnterBackground(std::string_view name) {
  Nice();
  Name(name);
}

void EnterIdle(std::string_view name) {
  // With pid 0, sched_setscheduler changes the calling thread alone.
  const sched_param param{};
  if (::sched_setscheduler(0, SCHED_IDLE, &param) != 0) Nice();
  Name(name);
}

unsigned FreeCores() {
  const unsigned cores = UsableCores();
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
