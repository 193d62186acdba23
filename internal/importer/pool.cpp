/*
 * Runs a function over queued paths on threads started by the constructor. A path is noted with
 * its file status, then queued, and a worker takes it and processes it with the mutex released.
 * Close lets workers drain the queue, while Stop empties it and keeps the first reason. Join must
 * follow one of them, or idle workers would wait forever.
 */
#include "internal/importer/pool.h"

#include "internal/importer/read.h"

namespace framehold::importer {

Pool::Pool(int jobs, Process process) : process_(std::move(process)) {
  for (int i = 0; i < jobs; ++i) workers_.emplace_back([this] { Work(); });
}

Pool::~Pool() {
  // Drops paths still queued, so finishing them takes Close and Join before destruction.
  Stop("");
  Join();
}

bool Pool::Offer(const std::string& path, const struct stat& st) {
  return Note(path, st) && Queue(path);
}

bool Pool::Note(const std::string& path, const struct stat& st) {
  std::lock_guard lock(mu_);
  if (stopping_ || closed_) return false;
  auto it = taken_.find(path);
  // A path noted before passes again only when SameVersion tells its new status from the recorded
  // one.
  if (it != taken_.end() && SameVersion(it->second, st)) return false;
  taken_[path] = st;
  return true;
}

bool Pool::Queue(const std::string& path) {
  {
    std::lock_guard lock(mu_);
    if (stopping_ || closed_) return false;
    queue_.push_back(path);
  }
  ready_.notify_one();
  return true;
}

void Pool::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  ready_.notify_all();
}

void Pool::Stop(const std::string& reason) {
  {
    std::lock_guard lock(mu_);
    if (!stopping_) stopReason_ = reason;
    stopping_ = true;
    queue_.clear();
  }
  ready_.notify_all();
  stopped_.notify_all();
}

bool Pool::Stopping() const {
  std::lock_guard lock(mu_);
  return stopping_;
}

std::string Pool::StopReason() const {
  std::lock_guard lock(mu_);
  return stopReason_;
}

bool Pool::SleepUnlessStopped(std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  return stopped_.wait_for(lock, wait, [this] { return stopping_; });
}

void Pool::Join() {
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
}

void Pool::Work() {
  for (;;) {
    std::string path;
    {
      std::unique_lock lock(mu_);
      ready_.wait(lock, [this] { return stopping_ || closed_ || !queue_.empty(); });
      // After Close this is reached with an empty queue only once the remaining paths are taken.
      if (stopping_ || queue_.empty()) return;
      path = std::move(queue_.front());
      queue_.pop_front();
    }
    process_(path);
  }
}

}  // namespace framehold::importer
