/*
 * Turns a Record into JSON text and back, and hashes bytes for its sha256 field. Decoding reports
 * malformed text, missing required fields and unusable values as errors, and lets no JSON
 * exception out.
 */
#include "internal/outbox/record.h"

#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include "internal/common/text.h"

namespace framehold::outbox {

std::string EncodeRecord(const Record& r) {
  nlohmann::ordered_json j;
  j["game"] = r.game;
  j["captured_at"] = common::Rfc3339(r.capturedAt);
  j["file"] = r.file;
  j["attempts"] = r.attempts;
  j["last_error"] = r.lastError;
  j["sha256"] = r.sha256;
  j["size"] = r.size;
  if (!r.held.empty()) j["held"] = r.held;
  j["maybe_stored"] = r.maybeStored;
  // With the replace handler, invalid UTF-8 in a game name or error text becomes U+FFFD; the
  // default handler would throw.
  return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

common::Result<Record> DecodeRecord(std::string_view text) {
  Record r;
  try {
    const nlohmann::json j = nlohmann::json::parse(text);
    if (!j.is_object()) return common::Fail("record is not a JSON object");
    auto at = common::ParseRfc3339(j.at("captured_at").get<std::string>());
    if (!at) return common::Wrapped("record: captured_at: ", at.error());
    r.capturedAt = *at;
    r.game = j.at("game").get<std::string>();
    r.file = j.at("file").get<std::string>();
    // An absent optional field takes its default, but one of the wrong type throws and fails the
    // record.
    r.attempts = j.value("attempts", std::int64_t{0});
    r.lastError = j.value("last_error", std::string());
    r.sha256 = j.at("sha256").get<std::string>();
    r.size = j.at("size").get<std::int64_t>();
    r.held = j.value("held", std::string());
    // Absent counts as true, the cautious reading: the stored hashes are then checked before
    // sending.
    r.maybeStored = j.value("maybe_stored", true);
  } catch (const nlohmann::json::exception& e) {
    return common::Fail(std::string("record: ") + e.what());
  }
  if (r.file.empty() || r.file.find('/') != std::string::npos) {
    return common::Fail("record: no usable file name");
  }
  // A SHA-256 digest has 32 bytes, hence 64 hex digits.
  if (r.sha256.size() != 64 || r.size <= 0) return common::Fail("record: no usable hash or size");
  return r;
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  return common::Hex(d);
}

}  // namespace framehold::outbox
