// The single-instance hand-over: the message a second start sends to the running instance, and
// its coding. The coding is free of any platform call.
//
// Wire form on the instance socket (a stream socket): an 8-byte header, the message kind
// (dwData) then the data length, each a 32-bit little-endian number, followed by the data. The
// receiver answers one byte (1) once it has taken the message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw::plugins {

// Message kinds.
inline constexpr std::uint32_t kSecondInstanceArgs = 1543;  // directory, then NUL + argument each
inline constexpr std::uint32_t kSecondInstancePiped = 1542;  // directory and arguments split by "|"
inline constexpr size_t kMessageHeaderSize = 8;
inline constexpr std::uint32_t kMaxMessageData = 1u << 20;

struct SecondInstanceMessage {
    std::vector<std::string> args;  // program path first
    std::string cwd;
    bool operator==(const SecondInstanceMessage&) const = default;
};

// The data of a kSecondInstanceArgs message: the directory's bytes, then for each argument a
// NUL and the argument.
std::string encode_second_instance_data(std::string_view cwd, const std::vector<std::string>& args);

// Decodes a message's data by its kind: kSecondInstanceArgs splits at every NUL,
// kSecondInstancePiped takes the data up to its first NUL and splits at "|". The first piece is
// the directory, the others the arguments; invalid UTF-8 becomes U+FFFD. Other kinds: nothing.
std::optional<SecondInstanceMessage> decode_second_instance_data(std::uint32_t kind, std::string_view data);

// The header and data as sent on the socket.
std::string frame_second_instance_message(std::uint32_t kind, std::string_view data);

struct MessageHeader {
    std::uint32_t kind;
    std::uint32_t length;
};
// Reads a header; nothing when the length is over kMaxMessageData.
std::optional<MessageHeader> parse_message_header(const unsigned char (&bytes)[kMessageHeaderSize]);


}  // namespace fw::plugins
