// frame_load: a stand-in for a game. THREADS threads each do WORK ms of
// CPU work per frame and present every BUDGET ms; a frame whose work ends
// late is presented at once and the next one starts from there. Runs for
// SECONDS and prints one line: frames, frames over 1.5x the budget, the
// worst frame time and the 99th percentile, all threads together. Then a line
// "late START MS" for each frame over 1.5x the budget: when it began
// (CLOCK_MONOTONIC, ms) and how long it took, so that a caller can tell which
// frames ran while something else happened.
//   frame_load [THREADS WORK_MS BUDGET_MS SECONDS]     (defaults: 2 12 16.7 30)
#define _GNU_SOURCE
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

struct worker {
  pthread_t thread;
  double work_ms, budget_ms, seconds;
  double* frames;  // frame times, ms
  double* starts;  // when each frame began, CLOCK_MONOTONIC ms
  int count, capacity;
};

static double now_ms(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static void sleep_until_ms(double ms) {
  struct timespec t = {.tv_sec = (time_t)(ms / 1e3),
                       .tv_nsec = (long)((ms - (double)(time_t)(ms / 1e3) * 1e3) * 1e6)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL) != 0) {
  }
}

// Fixed work: this much of the thread's own CPU time, however long it takes
// to get it.
static void work(double ms) {
  const double end = now_ms(CLOCK_THREAD_CPUTIME_ID) + ms;
  volatile unsigned x = 1;
  while (now_ms(CLOCK_THREAD_CPUTIME_ID) < end) {
    for (int i = 0; i < 2000; ++i) x = x * 1664525u + 1013904223u;
  }
}

static void* run(void* arg) {
  struct worker* w = arg;
  const double stop = now_ms(CLOCK_MONOTONIC) + w->seconds * 1e3;
  double presented = now_ms(CLOCK_MONOTONIC);
  while (presented < stop && w->count < w->capacity) {
    w->starts[w->count] = presented;
    work(w->work_ms);
    const double due = presented + w->budget_ms;
    double done = now_ms(CLOCK_MONOTONIC);
    if (done < due) {
      sleep_until_ms(due);
      done = due;
    }
    w->frames[w->count++] = done - presented;
    presented = done;
  }
  return NULL;
}

static int cmp(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  const int threads = argc > 1 ? atoi(argv[1]) : 2;
  const double work_ms = argc > 2 ? atof(argv[2]) : 12;
  const double budget_ms = argc > 3 ? atof(argv[3]) : 16.7;
  const double seconds = argc > 4 ? atof(argv[4]) : 30;
  if (threads < 1 || work_ms <= 0 || budget_ms <= 0 || seconds <= 0) {
    fprintf(stderr, "usage: frame_load [THREADS WORK_MS BUDGET_MS SECONDS]\n");
    return 2;
  }
  struct worker* ws = calloc((size_t)threads, sizeof *ws);
  const int capacity = (int)(seconds * 1e3 / budget_ms) + 16;
  for (int i = 0; i < threads; ++i) {
    ws[i] = (struct worker){.work_ms = work_ms,
                            .budget_ms = budget_ms,
                            .seconds = seconds,
                            .frames = calloc((size_t)capacity, sizeof(double)),
                            .starts = calloc((size_t)capacity, sizeof(double)),
                            .capacity = capacity};
    pthread_create(&ws[i].thread, NULL, run, &ws[i]);
  }
  int total = 0;
  for (int i = 0; i < threads; ++i) {
    pthread_join(ws[i].thread, NULL);
    total += ws[i].count;
  }
  double* all = calloc((size_t)total + 1, sizeof(double));
  int n = 0, over = 0;
  for (int i = 0; i < threads; ++i) {
    for (int f = 0; f < ws[i].count; ++f) {
      all[n++] = ws[i].frames[f];
      if (ws[i].frames[f] > 1.5 * budget_ms) ++over;
    }
  }
  qsort(all, (size_t)n, sizeof(double), cmp);
  printf("frames %d over %d worst %.1f p99 %.1f\n", n, over, n ? all[n - 1] : 0.0,
         n ? all[(int)((n - 1) * 0.99)] : 0.0);
  for (int i = 0; i < threads; ++i) {
    for (int f = 0; f < ws[i].count; ++f) {
      if (ws[i].frames[f] > 1.5 * budget_ms)
        printf("late %.3f %.3f\n", ws[i].starts[f], ws[i].frames[f]);
    }
  }
  return 0;
}
