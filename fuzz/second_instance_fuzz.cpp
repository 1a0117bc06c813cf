// Feeds arbitrary second-instance messages (header and data, as they come off the socket)
// through the framing and the decoder the running instance uses, and checks what they give back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/utf8.hpp"
#include "framework/plugins/single_instance.hpp"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    using namespace fw::plugins;
    if (size < kMessageHeaderSize) return 0;
    unsigned char header_bytes[kMessageHeaderSize];
    std::copy(data, data + kMessageHeaderSize, header_bytes);
    auto header = parse_message_header(header_bytes);
    const std::string_view rest(reinterpret_cast<const char*>(data + kMessageHeaderSize), size - kMessageHeaderSize);
    if (!header) {
        // Refused only for a length over the bound, so the instance never allocates for it.
        check((static_cast<std::uint32_t>(header_bytes[4]) | static_cast<std::uint32_t>(header_bytes[5]) << 8 |
               static_cast<std::uint32_t>(header_bytes[6]) << 16 | static_cast<std::uint32_t>(header_bytes[7]) << 24) >
              kMaxMessageData);
        return 0;
    }
    check(header->length <= kMaxMessageData);
    // The instance reads exactly the announced length; a shorter message is dropped unread.
    if (rest.size() < header->length) return 0;
    const std::string_view body = rest.substr(0, header->length);
    // The frame a second start sends for these bytes has this very header.
    const std::string frame = frame_second_instance_message(header->kind, body);
    check(std::string_view(frame).substr(0, kMessageHeaderSize) ==
          std::string_view(reinterpret_cast<const char*>(header_bytes), kMessageHeaderSize));
    check(std::string_view(frame).substr(kMessageHeaderSize) == body);

    // The kind is taken from the input, but mostly one of the two known ones.
    std::uint32_t kind = header->kind % 4 == 0 ? kSecondInstanceArgs : header->kind % 4 == 1 ? kSecondInstancePiped
                                                                                              : header->kind;
    auto message = decode_second_instance_data(kind, body);
    if (kind != kSecondInstanceArgs && kind != kSecondInstancePiped) {
        check(!message);
        return 0;
    }
    check(message.has_value());
    check(fw::is_valid_utf8(message->cwd));
    for (const auto& arg : message->args) check(fw::is_valid_utf8(arg));
    const auto pieces_free_of = [&](char c) {
        if (message->cwd.find(c) != std::string::npos) return false;
        return std::none_of(message->args.begin(), message->args.end(),
                            [c](const std::string& a) { return a.find(c) != std::string::npos; });
    };
    if (kind == kSecondInstanceArgs) {
        // One piece per NUL-separated part, none holding a NUL.
        check(message->args.size() == static_cast<size_t>(std::count(body.begin(), body.end(), '\0')));
        check(pieces_free_of('\0'));
        // Valid UTF-8 comes back as it was sent.
        if (fw::is_valid_utf8(body)) check(encode_second_instance_data(message->cwd, message->args) == body);
    } else {
        // Only the part before the first NUL counts, split at every "|".
        const std::string_view used = body.substr(0, body.find('\0'));
        check(message->args.size() == static_cast<size_t>(std::count(used.begin(), used.end(), '|')));
        check(pieces_free_of('|') && pieces_free_of('\0'));
    }
    return 0;
}
