// Feeds arbitrary signature files to the minisign parser and verifies what it accepts: no
// input may crash it, and no made-up signature may verify.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/plugins/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto signature = fw::minisign::parse_signature(text);
    if (!signature) {
        if (!std::string_view(signature.error().message).starts_with("invalid signature: ")) __builtin_trap();
        return 0;
    }
    // A key whose id matches the signature's, so that verification gets to the signatures.
    fw::minisign::PublicKey key;
    key.key_id = signature->key_id;
    for (size_t i = 0; i < key.key.size(); ++i) key.key[i] = static_cast<unsigned char>(i * 7 + 1);
    if (fw::minisign::verify(key, *signature, text)) __builtin_trap();
    return 0;
}
