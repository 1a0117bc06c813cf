/*
 * Turns Minisign key and signature texts into structs and verifies a message against them. Both
 * parsers split the text into lines, decode the Base64 lines into arrays of fixed size and cut
 * those into fields; the first failure comes back as an error that names the input. The check then
 * compares key ids and tests two signatures with the same key, first the message's and then the
 * one that covers the trusted comment. No state is kept between calls here.
 */
#include "minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace fw::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The lines of the text without their "\n" or "\r\n"; a final line feed ends the last line
// instead of starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        // Without a line feed, end is npos: substr then takes the rest and the loop stops below.
        // "a\r\nb" gives "a" and "b"; an empty text gives no lines.
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Decodes a Base64 line into exactly out.size() bytes.
template <size_t N>
Result<void> decode_exact(std::string_view line, std::array<unsigned char, N>& out, const std::string& what) {
    auto bytes = decode_base64(line);
    if (!bytes) return make_error(what + " is not valid Base64");
    // Must come before the copy, which reads N bytes whatever was decoded.
    if (bytes->size() != N)
        return make_error(what + " is " + std::to_string(bytes->size()) + " bytes, not " + std::to_string(N));
    std::memcpy(out.data(), bytes->data(), N);
    return {};
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
    // Four characters carry three bytes, so the buffer has room to spare: the 56 characters of a
    // 42-byte key line give 45 bytes.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium reports success even when it stops early, so the comparison is
    // what refuses trailing text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return make_error("not valid Base64");
    out.resize(length);
    return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
    auto fail = [](const std::string& why) { return make_error("invalid public key: " + why); };
    auto lines = split_lines(text);
    if (!lines.empty() && lines[0].starts_with(kUntrustedPrefix)) lines.erase(lines.begin());
    if (lines.empty()) return fail("missing the key line");
    if (lines.size() > 1) return fail("unexpected text after the key line");
    std::array<unsigned char, 42> raw{};
    if (auto decoded = decode_exact(lines[0], raw, "the key line"); !decoded) return fail(decoded.error().message);
    if (raw[0] != 'E' || raw[1] != 'd') return fail("not an Ed25519 key");
    PublicKey key;
    // The key id fills bytes 2 to 9 and the key bytes 10 to 41, the end of raw.
    std::memcpy(key.key_id.data(), raw.data() + 2, key.key_id.size());
    std::memcpy(key.key.data(), raw.data() + 10, key.key.size());
    return key;
}

Result<Signature> parse_signature(std::string_view text) {
    auto fail = [](const std::string& why) { return make_error("invalid signature: " + why); };
    auto lines = split_lines(text);
    if (lines.empty() || !lines[0].starts_with(kUntrustedPrefix)) return fail("the first line is not an untrusted comment");
    if (lines.size() < 2) return fail("missing the signature line");
    std::array<unsigned char, 74> raw{};
    if (auto decoded = decode_exact(lines[1], raw, "the signature line"); !decoded) return fail(decoded.error().message);
    Signature signature;
    // The case of the second letter decides whether verify checks the message itself or its hash.
    if (raw[0] == 'E' && raw[1] == 'd') signature.algorithm = Algorithm::Ed25519;
    else if (raw[0] == 'E' && raw[1] == 'D') signature.algorithm = Algorithm::Ed25519Prehashed;
    else return fail("unsupported signature algorithm");
    std::memcpy(signature.key_id.data(), raw.data() + 2, signature.key_id.size());
    std::memcpy(signature.signature.data(), raw.data() + 10, signature.signature.size());
    if (lines.size() < 3 || !lines[2].starts_with(kTrustedPrefix)) return fail("missing the trusted comment");
    // Stored without the prefix, because the global signature covers only the text after it.
    signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    if (lines.size() < 4) return fail("missing the global signature");
    if (auto decoded = decode_exact(lines[3], signature.global_signature, "the global signature"); !decoded)
        return fail(decoded.error().message);
    // Empty lines after the fourth are accepted.
    for (size_t i = 4; i < lines.size(); ++i)
        if (!lines[i].empty()) return fail("unexpected text after the global signature");
    return signature;
}

Result<void> check_key_id(const PublicKey& key, const Signature& signature) {
    if (signature.key_id == key.key_id) return {};
    return make_error("the signature was made with another key (key id " + key_id_text(signature.key_id) +
                      ", expected " + key_id_text(key.key_id) + ")");
}

Result<void> verify(const PublicKey& key, const Signature& signature, std::string_view message) {
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure and repeated calls are fine.
    if (sodium_init() < 0) return make_error("signature verification failed: libsodium cannot start");
    FW_TRY(check_key_id(key, signature));

    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    unsigned long long length = message.size();
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    if (signature.algorithm == Algorithm::Ed25519Prehashed) {
        // BLAKE2b's output length is part of its computation, so the digest must be the full 64
        // bytes for the signature to match.
        crypto_generichash(digest.data(), digest.size(), bytes, length, nullptr, 0);
        bytes = digest.data();
        length = digest.size();
    }
    if (crypto_sign_verify_detached(signature.signature.data(), bytes, length, key.key.data()) != 0)
        return make_error("signature verification failed: the file does not match its signature");

    // Built with an explicit length, since the raw signature may hold zero bytes. Starting with
    // the signature ties the comment to it: a comment taken from another signature fails.
    std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    signed_comment += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0)
        return make_error("signature verification failed: the trusted comment does not match its global signature");
    return {};
}

std::string key_id_text(const KeyId& id) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Runs from the last byte, the most significant, down to index 0; testing before the decrement
    // keeps the unsigned index from wrapping.
    for (size_t i = id.size(); i-- > 0;) {
        out += kDigits[id[i] >> 4];
        out += kDigits[id[i] & 0xf];
    }
    // Drops leading zeros but keeps one digit: bytes 01 02 followed by zeros give "201", and for
    // an all-zero id npos is capped at 15, which leaves "0".
    out.erase(0, std::min(out.find_first_not_of('0'), out.size() - 1));
    return out;
}

}  // namespace fw::minisign
