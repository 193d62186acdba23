// The service's credential check.
#pragma once

#include <string>
#include <string_view>

namespace framehold::media {

class KeyCheck {
 public:
  explicit KeyCheck(std::string_view key);

  // "ApiKey <key>", the scheme every API client uses.
  bool ApiKey(std::string_view authorization) const;
  // Also "Basic base64(user:key)" with any user name, so that a browser
  // opening the gallery or billing page can ask the user for the key.
  bool ApiKeyOrBasic(std::string_view authorization) const;

 private:
  bool Matches(std::string_view candidate) const;

  std::string digest_;  // SHA-256 of the key
};

}  // namespace framehold::media
