/*
 * Checks a request's Authorization header against the service's key, of which only the SHA-256
 * digest is kept. ApiKey and ApiKeyOrBasic each cut the candidate out of the header and pass it to
 * Matches, which hashes it and compares the digests. No check changes the object.
 */
#include "cmd/framehold-media/auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <vector>

namespace framehold::media {
namespace {

std::string Sha256(std::string_view s) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  return std::string(reinterpret_cast<const char*>(d), sizeof d);
}

bool DecodeBase64(std::string_view in, std::string& out) {
  // Padded base64 comes in groups of four characters. The upper bound limits the buffer and keeps
  // the size within an int.
  if (in.empty() || in.size() % 4 != 0 || in.size() > 4096) return false;
  std::vector<unsigned char> buf(in.size() / 4 * 3 + 1);
  const int n = EVP_DecodeBlock(buf.data(), reinterpret_cast<const unsigned char*>(in.data()),
                                static_cast<int>(in.size()));
  if (n < 0) return false;
  // For "dTo=" n is 3, and taking off the padding leaves the 2 bytes "u:".
  std::size_t len = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as data.
  if (in.ends_with("==")) {
    len -= 2;
  } else if (in.ends_with('=')) {
    len -= 1;
  }
  out.assign(reinterpret_cast<const char*>(buf.data()), len);
  return true;
}

}  // namespace

KeyCheck::KeyCheck(std::string_view key) : digest_(Sha256(key)) {}

// Comparing digests of equal length in constant time leaks neither the key's
// bytes nor its length through timing.
bool KeyCheck::Matches(std::string_view candidate) const {
  const std::string d = Sha256(candidate);
  return CRYPTO_memcmp(d.data(), digest_.data(), d.size()) == 0;
}

bool KeyCheck::ApiKey(std::string_view authorization) const {
  constexpr std::string_view kScheme = "ApiKey ";
  if (!authorization.starts_with(kScheme)) return false;
  return Matches(authorization.substr(kScheme.size()));
}

bool KeyCheck::ApiKeyOrBasic(std::string_view authorization) const {
  if (ApiKey(authorization)) return true;
  constexpr std::string_view kScheme = "Basic ";
  if (!authorization.starts_with(kScheme)) return false;
  std::string pair;
  if (!DecodeBase64(authorization.substr(kScheme.size()), pair)) return false;
  // The first colon ends the user name, so the key itself may hold colons: "u:a:b" gives the key
  // "a:b".
  const auto colon = pair.find(':');
  return colon != std::string::npos && Matches(std::string_view(pair).substr(colon + 1));
}

}  // namespace framehold::media
