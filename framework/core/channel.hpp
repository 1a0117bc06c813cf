// A page's Channel (window.__SHELL__.Channel) seen from the native side. A command gets one as
// an argument, written "__CHANNEL__:<id>", and sends the page messages through it from any
// thread. Messages carry their index in the channel, so the page hands them to the channel's
// handler in the order they were sent, whichever road each took: small JSON messages go by
// script evaluation, larger ones and raw bytes wait in the window's channel data until the
// page fetches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "result.hpp"

namespace fw {

struct Invoke;

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

class Channel {
public:
    // JSON messages up to this size (as text) are evaluated in the page; larger ones are fetched.
    static constexpr std::size_t kMaxEvaluatedMessage = 8 * 1024;

    // The channel that the call's argument names, in the calling window.
    static Result<Channel> from_arg(const Invoke& call, const char* name);
    Channel(const Window& window, std::uint32_t id);

    std::uint32_t id() const { return m_id; }

    // Fails when the window is gone or holds too much data its page has not fetched.
    Result<void> send(const nlohmann::json& message) const;
    Result<void> send_raw(std::string bytes) const;

private:
    Result<void> deliver(std::string body, bool raw) const;

    Window m_window;
    std::uint32_t m_id;
};

// "__CHANNEL__:<id>" read back into the id.
std::optional<std::uint32_t> parse_channel_ref(std::string_view text);

namespace detail {

// A message waiting for the page's fetch.
struct ChannelMessage {
    std::string body;
    bool raw = false;
};

// One window's channel state: the next message index of each channel and the messages that
// wait for a fetch. Any thread.
class ChannelData {
public:
    // Unfetched data a window may hold; beyond it sends fail.
    static constexpr std::size_t kMaxPendingBytes = 256u << 20;

    std::uint64_t next_index(std::uint32_t channel);
    // Keeps the message under the channel's next index and gives that index; none (and no
    // index used) when the window holds too much already.
    std::optional<std::uint64_t> push(std::uint32_t channel, ChannelMessage message);
    // Hands the message over once; none when there is none under that index.
    std::optional<ChannelMessage> take(std::uint32_t channel, std::uint64_t index);

private:
    std::mutex m_lock;
    std::map<std::uint32_t, std::uint64_t> m_next;
    std::map<std::pair<std::uint32_t, std::uint64_t>, ChannelMessage> m_pending;
    std::size_t m_pending_bytes = 0;
};

}  // namespace detail
}  // namespace fw
