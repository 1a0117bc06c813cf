// Minisign public keys and signatures: parsing and verification with libsodium.
//
// A public-key file is an "untrusted comment:" line and a Base64 line of 42 bytes: the
// algorithm "Ed", an 8-byte key id and the 32-byte Ed25519 key. A signature file has four
// lines: an "untrusted comment:" line; the Base64 of 74 bytes (the algorithm, "Ed" for a
// signature of the file itself or "ED" for one of its BLAKE2b-512 hash, the signer's key id,
// the 64-byte signature); a "trusted comment:" line; and the Base64 of the 64-byte global
// signature over the signature bytes followed by the trusted comment.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "../core/result.hpp"

namespace fw::minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<unsigned char, 32> key{};
};

enum class Algorithm { Ed25519, Ed25519Prehashed };

struct Signature {
    Algorithm algorithm = Algorithm::Ed25519;
    KeyId key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{};
};

// Standard Base64 with padding and nothing else around it; fails on any other text.
Result<std::string> decode_base64(std::string_view text);

// A public-key file, or its key line alone.
Result<PublicKey> parse_public_key(std::string_view text);
Result<Signature> parse_signature(std::string_view text);

// Fails when the signature names another key than this one.
Result<void> check_key_id(const PublicKey& key, const Signature& signature);

// Checks the key id, the signature of the message and the trusted comment's global signature.
Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view message);

// The key id as minisign prints it: the little-endian number in upper-case hex digits.
std::string key_id_text(const KeyId& id);

}  // namespace fw::minisign
