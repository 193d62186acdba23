// Where the API key lives: one item of the user's credential store. The
// interface lets tests use an in-memory store; the program uses the system
// one, which on Linux is the Secret Service.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/common/error.h"

namespace framehold::config {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The stored key, or nothing when there is no item.
  virtual common::Result<std::optional<std::string>> Get() = 0;
  // Creates or replaces the item.
  virtual common::Status Set(std::string_view key) = 0;
  // Removes the item; an absent item is no error.
  virtual common::Status Remove() = 0;
};

// Error code carried when no credential store can be reached at all (no
// Secret Service on the session bus), as opposed to one that failed.
inline constexpr std::string_view kNoSecretService = "no_secret_service";

// The user's credential store. Its item keeps the same identity from one run
// to the next. Errors never contain the key.
std::unique_ptr<SecretStore> SystemSecretStore();

}  // namespace framehold::config
