#include "cmd/framehold-media/store.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>

#include <nlohmann/json.hpp>

#include "cmd/framehold-media/media_type.h"
#include "internal/common/fd.h"
#include "internal/common/log.h"
#include "internal/common/syserror.h"
#include "internal/common/text.h"

namespace framehold::media {
namespace {

using json = nlohmann::json;

bool IsId(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

common::Status WriteFile(const std::string& path, std::string_view data, bool exclusive) {
  common::Fd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0644));
  if (fd.Get() < 0) return common::Fail(common::SysError("create", path, errno));
  while (!data.empty()) {
    const ssize_t n = ::write(fd.Get(), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return common::Fail(common::SysError("write", path, errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd.Release()) != 0) return common::Fail(common::SysError("close", path, errno));
  return {};
}

common::Status MakeDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    return common::Fail(common::SysError("create folder", path, errno));
  }
  return {};
}

json ToJson(const Entry& e) {
  return {{"id", e.id},
          {"filename", e.filename},
          {"mime_type", e.mimeType},
          {"media_type", e.mediaType},
          {"size_bytes", e.sizeBytes},
          {"created_at", e.createdAt},
          {"sha256", e.sha256},
          {"game_name", e.gameName},
          {"game_label_id", e.gameLabelID},
          {"captured_at", e.capturedAt}};
}

std::int64_t SortTime(const Entry& e) {
  if (auto t = common::ParseRfc3339(e.capturedAt)) return t->unix_seconds;
  if (auto t = common::ParseRfc3339(e.createdAt)) return t->unix_seconds;
  return 0;
}

}  // namespace

common::Result<std::unique_ptr<Store>> Store::Open(const std::string& dir, std::int64_t limit) {
  std::unique_ptr<Store> s(new Store(dir, limit));
  if (auto st = MakeDir(dir); !st) return common::Fail(st.error());
  if (auto st = MakeDir(dir + "/media"); !st) return common::Fail(st.error());
  if (auto st = s->Load(); !st) return common::Fail(st.error());
  return s;
}

common::Status Store::Load() {
  const std::string path = dir_ + "/index.json";
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};  // a new data folder
  try {
    const json index = json::parse(in);
    for (const json& j : index.at("entries")) {
      Entry e;
      e.id = j.value("id", "");
      if (!IsId(e.id)) {
        // Ids become file names; anything else in the index is not trusted.
        common::Log("index: skipping an entry with an invalid id");
        continue;
      }
      e.filename = j.value("filename", "");
      e.mimeType = std::string(MediaTypeOf(j.value("mime_type", "")).mime);
      e.mediaType = j.value("media_type", "");
      e.sizeBytes = j.value("size_bytes", std::int64_t{0});
      e.createdAt = j.value("created_at", "");
      e.sha256 = j.value("sha256", "");
      e.gameName = j.value("game_name", "");
      e.gameLabelID = j.value("game_label_id", "");
      e.capturedAt = j.value("captured_at", "");
      e.sortTime = SortTime(e);
      used_ += e.sizeBytes;
      entries_.push_back(std::move(e));
    }
  } catch (const std::exception& ex) {
    // Refuse to start rather than overwrite an index we cannot read.
    return common::Fail("read " + path + ": " + ex.what());
  }
  return {};
}

common::Status Store::SaveLocked() const {
  json list = json::array();
  for (const Entry& e : entries_) list.push_back(ToJson(e));
  const json index = {{"entries", std::move(list)}};
  const std::string path = dir_ + "/index.json";
  const std::string tmp = path + ".tmp";
  if (auto st = WriteFile(tmp, index.dump(1, ' ', false, json::error_handler_t::replace), false);
      !st) {
    return st;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0)
    return common::Fail(common::SysError("rename", tmp, errno));
  return {};
}

common::Result<Entry> Store::Add(const NewMedia& media) {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) return common::Fail("random id: RAND_bytes failed");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(media.content.data()), media.content.size(),
         digest);
  const MediaType type = DetectMediaType(media.content);

  Entry e;
  e.id = common::Hex(raw);
  e.filename = media.filename;
  e.mimeType = std::string(type.mime);
  e.mediaType = std::string(type.kind);
  e.sizeBytes = static_cast<std::int64_t>(media.content.size());
  e.createdAt = common::Rfc3339({static_cast<std::int64_t>(std::time(nullptr)), 0});
  e.sha256 = common::Hex(digest);
  e.gameName = media.gameName;
  e.gameLabelID = media.gameLabelID;
  if (media.capturedAt) e.capturedAt = common::Rfc3339(*media.capturedAt);
  e.sortTime = SortTime(e);

  // Check the limit before writing, and again under the lock that admits the
  // entry, so that concurrent uploads cannot pass it together.
  if (Used() > limit_ - e.sizeBytes) {
    return common::Fail("storage limit reached", std::string(kCodeLimit));
  }
  const std::string path = PathOf(e);
  if (auto st = WriteFile(path, media.content, true); !st) return common::Fail(st.error());

  std::lock_guard lock(mu_);
  if (used_ > limit_ - e.sizeBytes) {
    ::unlink(path.c_str());
    return common::Fail("storage limit reached", std::string(kCodeLimit));
  }
  entries_.push_back(e);
  used_ += e.sizeBytes;
  if (auto st = SaveLocked(); !st) {
    entries_.pop_back();
    used_ -= e.sizeBytes;
    ::unlink(path.c_str());
    return common::Fail(st.error());
  }
  return e;
}

std::vector<Entry> Store::Entries() const {
  std::lock_guard lock(mu_);
  return entries_;
}

std::optional<Entry> Store::Find(std::string_view id) const {
  std::lock_guard lock(mu_);
  for (const Entry& e : entries_) {
    if (e.id == id) return e;
  }
  return std::nullopt;
}

std::string Store::PathOf(const Entry& e) const {
  return dir_ + "/media/" + e.id + std::string(MediaTypeOf(e.mimeType).extension);
}

std::int64_t Store::Used() const {
  std::lock_guard lock(mu_);
  return used_;
}

}  // namespace framehold::media
