// What is kept beside each capture's PNG: a small JSON record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/common/error.h"
#include "internal/common/timefmt.h"

namespace framehold::outbox {

struct Record {
  std::string game;              // "game": the name it is filed under; may be empty
  common::ZonedTime capturedAt;  // "captured_at", RFC 3339
  std::string file;              // "file": the name it is uploaded under
  std::int64_t attempts = 0;     // "attempts": upload attempts made so far, anywhere
  std::string lastError;         // "last_error": of the last attempt
  std::string sha256;            // "sha256": of the PNG, lower-case hex
  std::int64_t size = 0;         // "size": of the PNG, bytes
  // "held": the service's answer that waiting will not change; the entry is
  // then sent only when the user asks. Empty otherwise.
  std::string held;
  // "maybe_stored": a send may have reached the service without its answer
  // coming back (a lost reply, a crash); the account's stored hashes are
  // looked at before it is sent again. Otherwise the service surely stored
  // nothing, and an identical picture taken twice is sent twice.
  bool maybeStored = false;

  bool operator==(const Record&) const = default;
};

std::string EncodeRecord(const Record& r);
common::Result<Record> DecodeRecord(std::string_view text);

// SHA-256 of bytes as lower-case hex, as the service lists stored media.
std::string Sha256Hex(std::string_view bytes);

}  // namespace framehold::outbox
