// Feeds arbitrary public-key text, raw and as the Base64 the configuration holds, to the
// minisign key parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/plugins/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto key = fw::minisign::parse_public_key(text);
    if (!key && !std::string_view(key.error().message).starts_with("invalid public key: ")) __builtin_trap();
    if (auto file = fw::minisign::decode_base64(text)) (void)fw::minisign::parse_public_key(*file);
    if (key && fw::minisign::key_id_text(key->key_id).empty()) __builtin_trap();
    return 0;
}
