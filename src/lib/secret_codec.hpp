// The stored form of a secret value: UTF-16 little-endian code units, no terminating zero.
//
// Plain functions with no platform in them, so that every credential store layer shares them.
// Error texts never quote the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../../framework/core/result.hpp"

namespace zorva {

using SecretBlob = std::vector<std::uint8_t>;

// The most a credential blob may hold, in bytes (1,280 UTF-16 code units).
inline constexpr std::size_t kMaxSecretBlobBytes = 2560;

// Encodes UTF-8 text as UTF-16LE; characters outside the Basic Multilingual Plane become
// surrogate pairs and the empty text an empty blob. Fails with the too-long error when the
// blob would exceed kMaxSecretBlobBytes, and with the bad-encoding error for malformed UTF-8.
fw::Result<SecretBlob> encode_secret_blob(std::string_view utf8);

// Decodes a UTF-16LE blob to UTF-8 text. Fails with the bad-encoding error for an odd size or
// an unpaired surrogate.
fw::Result<std::string> decode_secret_blob(std::span<const std::uint8_t> blob);

}  // namespace zorva
