// The workers of an import: a queue of files, each version of a path queued
// once, and a stop that lets what runs finish while nothing new starts.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace framehold::importer {

class Pool {
 public:
  using Process = std::function<void(const std::string& path)>;

  // Starts `jobs` workers that run `process` on each queued path.
  Pool(int jobs, Process process);
  // Stops and joins.
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Queues the path unless this version of it (size, times, inode) was
  // queued before; false when it was, or when the pool is stopping or
  // closed.
  bool Offer(const std::string& path, const struct stat& st);
  // Notes this version of the path as taken, as Offer does, without
  // queuing it; false when it was taken before or the pool is stopping.
  bool Note(const std::string& path, const struct stat& st);
  // Queues a path noted before; false when the pool is stopping or closed.
  bool Queue(const std::string& path);
  // No more paths will come: the workers end once the queue is empty.
  void Close();
  // Nothing new starts and the queue is dropped; running work finishes. The
  // first reason given is kept.
  void Stop(const std::string& reason);
  bool Stopping() const;
  std::string StopReason() const;
  // Waits up to `wait` unless the pool stops first; true when it stops.
  bool SleepUnlessStopped(std::chrono::milliseconds wait);
  // Waits for the workers (after Close or Stop).
  void Join();

 private:
  void Work();

  const Process process_;
  mutable std::mutex mu_;
  std::condition_variable ready_;    // a path was queued, or the pool closes or stops
  std::condition_variable stopped_;  // the pool stops
  std::deque<std::string> queue_;    // guarded by mu_
  std::unordered_map<std::string, struct stat> taken_;  // guarded by mu_: version queued per path
  bool closed_ = false, stopping_ = false;              // guarded by mu_
  std::string stopReason_;                              // guarded by mu_
  std::vector<std::thread> workers_;
};

}  // namespace framehold::importer
