// The session secret: one value under the key "api-token", kept in the credential store under
// the application identifier. Every call goes to the store; nothing is cached, logged or shown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "../../framework/core/result.hpp"
#include "credential_store.hpp"

namespace zorva {

// The one key the secret commands accept, compared byte for byte.
inline constexpr std::string_view kSecretKey = "api-token";
// The error of every other key.
inline constexpr std::string_view kInvalidSecretKeyError = "Khóa bí mật không hợp lệ";

// Where the secret of a key lives: user name = key, service = the identifier, target name =
// key "." identifier.
struct CredentialEntry {
    std::string user_name;
    std::string service;
    std::string target_name;
};

// The entry for the key, or kInvalidSecretKeyError. Does not touch the store.
fw::Result<CredentialEntry> credential_entry(std::string_view identifier, std::string_view key);

// The stored value, or nullopt when nothing is stored.
fw::Result<std::optional<std::string>> secret_get(CredentialStore& store, std::string_view identifier,
                                                  std::string_view key);
// Stores the value, replacing any stored one; a value over 1,280 UTF-16 units never reaches the store.
fw::Result<void> secret_set(CredentialStore& store, std::string_view identifier, std::string_view key,
                            std::string_view value);
// Removes the stored value; fine also when nothing was stored.
fw::Result<void> secret_delete(CredentialStore& store, std::string_view identifier, std::string_view key);

// The session's Secret Service. Stateless: each call opens what it needs.
CredentialStore& default_credential_store();

}  // namespace zorva
