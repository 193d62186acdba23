// One import: files found by walks and the watcher go to the worker pool,
// each read once into memory; its hash, its type and the upload all come
// from those bytes (api::Client::UploadRead), so a file rewritten meanwhile
// is never sent as a mix of two versions, and what was checked against the
// stored hashes is what goes out. Memory stays bounded by the number of jobs
// times the largest file.
//
// Copies of one content found together are sent once, as the copy with the
// strongest game name (a Steam library's name, then a folder's, then none),
// the first by path order among equals: which copy names a picture never
// depends on which upload happens to start first.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/api/client.h"
#include "internal/importer/dedup.h"
#include "internal/importer/game_name.h"
#include "internal/importer/pool.h"
#include "internal/importer/report.h"
#include "internal/importer/watcher.h"

namespace framehold::importer {

struct Settings {
  std::vector<std::string> roots;  // absolute paths, as named
  std::string game;                // names every file when not empty
  int jobs = 4;
  bool dryRun = false;
  bool allowVideo = false;
};

// A copy of a content and where its game name comes from.
struct Copy {
  std::string path;
  NameSource source = NameSource::None;
};

// The copy to send: the strongest name, ties by path order. Not empty.
std::size_t Strongest(std::span<const Copy> copies);

// A regular file found, with the stat of what its path leads to.
struct Found {
  std::string path;
  struct stat st {};
};

class Run {
 public:
  // `stored`: the hashes the store holds.
  Run(const api::Client& client, const Settings& s, std::unordered_set<std::string> stored,
      Report& report);

  importer::Pool& Pool() { return pool_; }

  // Walks the named roots, then, with a watcher, takes what it reports
  // until the pool stops (wake: an eventfd that ends a wait); then lets the
  // queued files finish.
  void Execute(Watcher* watcher, int wake);

 private:
  // A file read whole and told apart: its content's hash and type.
  struct Examined {
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    std::string hash;
    std::string mime;
  };
  // A copy chosen before it was queued: its content is taken already.
  struct Chosen {
    struct stat st {};
    std::string hash;
  };

  void Walk(std::span<const std::string> paths, Watcher* watcher,
            std::span<const std::string> named = {});
  // Files found together: a content that two of them share goes out once.
  void Offer(std::vector<Found> files);
  void ChooseAmong(std::vector<Found> same);
  bool Named(const std::string& path) const;
  std::optional<Examined> Examine(const std::string& path, const Chosen* known);
  void Process(const std::string& path);
  common::Result<api::UploadResult> Upload(const std::string& path,
                                           const std::vector<std::uint8_t>& bytes,
                                           const std::string& game, common::ZonedTime at);

  // Versions of thumbnails reported, so that the watcher's second look at
  // one says nothing new.
  class Seen {
   public:
    bool Note(const std::string& path, const struct stat& st);

   private:
    std::mutex mu_;
    std::unordered_map<std::string, struct stat> seen_;
  };

  const api::Client& client_;
  const Settings& s_;
  GameNamer namer_;
  Dedup dedup_;
  Report& report_;
  Seen thumbnails_;
  std::mutex chosenMu_;
  std::unordered_map<std::string, Chosen> chosen_;  // guarded by chosenMu_, by path
  importer::Pool pool_;                             // last: its workers use the members above
};

}  // namespace framehold::importer
