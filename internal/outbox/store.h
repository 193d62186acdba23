// The outbox folder: one entry per capture that could not be uploaded, its
// PNG ("<id>.png") and its record ("<id>.json"). Each file is written under a
// temporary name, flushed and renamed, the record last, and the folder
// flushed: an entry is whole once its record is there, and a crash leaves a
// whole entry or none. Entries are removed record first. The folder is 0700,
// the files 0600; nothing is created until the first entry is kept.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "internal/common/error.h"
#include "internal/common/fd.h"
#include "internal/outbox/record.h"

namespace framehold::outbox {

// How much the outbox holds at most; a capture that would go beyond is not
// kept, and nothing already kept makes room for it.
struct Limits {
  std::int64_t maxBytes = std::int64_t{1} << 30;
  std::int64_t maxEntries = 1000;
};

struct Entry {
  std::string id;
  Record record;
};

// Counted from the names alone: cheap enough for every poll of the window.
struct Summary {
  std::int64_t count = 0;
  std::optional<std::int64_t> oldest;  // capture time, Unix seconds
};

class Store;

// An entry claimed for sending or removing: a lock on its PNG, which no other
// process (and no other claim in this one) can take until this goes, so two
// programs never send the same entry. The lock dies with the process.
class Claim {
 public:
  const Entry& Got() const { return entry_; }
  Entry& Got() { return entry_; }
  // The PNG, checked against the record's size and hash; an error when it
  // does not match (the entry is damaged).
  common::Result<std::string> ReadPNG() const;
  // When the record was last written (a send was begun then), nanoseconds
  // since the epoch.
  std::int64_t RecordWritten() const { return written_; }

 private:
  friend class Store;
  Entry entry_;
  common::Fd png_;
  std::int64_t written_ = 0;
};

class Store {
 public:
  explicit Store(std::string dir, Limits limits = {});

  const std::string& Dir() const { return dir_; }
  void SetLimits(Limits limits) { limits_ = limits; }

  // Writes a new entry and returns its id. Fails, leaving nothing behind,
  // when the limits would be passed ("the outbox is full: ...") or the file
  // system refuses (its error, e.g. "write ...: No space left on device").
  common::Result<std::string> Keep(std::span<const std::uint8_t> png, Record r);

  // The entries, oldest capture first. A record that cannot be read is moved
  // aside (into "damaged/") and its text added to `damaged`.
  common::Result<std::vector<Entry>> List(std::vector<std::string>* damaged = nullptr);
  Summary Look() const;

  // Claims an entry; none when another holds it or it is gone.
  common::Result<std::optional<Claim>> Take(const std::string& id);
  // Rewrites a claimed entry's record.
  common::Status Update(Claim& c);
  // Removes a claimed entry.
  common::Status Remove(Claim& c);
  // Moves a claimed entry into "damaged/", where it is never sent; returns
  // the line that reports it.
  std::string SetAside(Claim& c, const std::string& why);

 private:
  std::string Path(const std::string& id, const char* ext) const;
  std::string setAside(const std::string& id, const std::string& why);

  std::string dir_;
  Limits limits_;
};

// $XDG_STATE_HOME/framehold/outbox (an absolute XDG_STATE_HOME), else
// $HOME/.local/state/framehold/outbox; fails with neither.
common::Result<std::string> Folder();

}  // namespace framehold::outbox
