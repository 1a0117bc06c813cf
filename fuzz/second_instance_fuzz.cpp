// Feeds arbitrary second-instance messages (header and data, as they come off the socket)
// through the decoder and checks what it gives back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/utf8.hpp"
#include "framework/plugins/single_instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace fw::plugins;
    if (size < kMessageHeaderSize) return 0;
    unsigned char header_bytes[kMessageHeaderSize];
    for (size_t i = 0; i < kMessageHeaderSize; ++i) header_bytes[i] = data[i];
    auto header = parse_message_header(header_bytes);
    if (!header) return 0;
    // The kind is taken from the input, but mostly one of the two known ones.
    std::uint32_t kind = header->kind % 4 == 0 ? kSecondInstanceArgs : header->kind % 4 == 1 ? kSecondInstancePiped
                                                                                              : header->kind;
    std::string_view body(reinterpret_cast<const char*>(data + kMessageHeaderSize), size - kMessageHeaderSize);
    auto message = decode_second_instance_data(kind, body);
    if (kind != kSecondInstanceArgs && kind != kSecondInstancePiped) {
        if (message) __builtin_trap();
        return 0;
    }
    if (!message) __builtin_trap();
    if (!fw::is_valid_utf8(message->cwd)) __builtin_trap();
    for (const auto& arg : message->args)
        if (!fw::is_valid_utf8(arg)) __builtin_trap();
    // Valid UTF-8 without NULs comes back as it was sent.
    if (kind == kSecondInstanceArgs && fw::is_valid_utf8(body)) {
        if (encode_second_instance_data(message->cwd, message->args) != body) __builtin_trap();
    }
    return 0;
}
