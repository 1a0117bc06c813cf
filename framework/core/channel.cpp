/*
 * Sends native messages to a page's channel by one of two roads. Small JSON is evaluated as script
 * at once; larger JSON and raw bytes are stored in the window's ChannelData, and the page is told
 * which index to fetch. Both roads draw indexes from the same per-channel counter, which lets the
 * page restore the order.
 */
#include "channel.hpp"

#include <charconv>

#include "app_state.hpp"
#include "invoke.hpp"

namespace fw {

std::optional<std::uint32_t> parse_channel_ref(std::string_view text) {
    if (!text.starts_with(kChannelPrefix)) return std::nullopt;
    text.remove_prefix(kChannelPrefix.size());
    std::uint32_t id = 0;
    // Leading zeros are refused so that an id has one spelling: 0 and 7 pass, 07 does not.
    // Overflow and trailing characters fail below.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return id;
}

Result<Channel> Channel::from_arg(const Invoke& call, const char* name) {
    auto value = call.arg_json(name);
    if (!value) return value.error();
    std::optional<std::uint32_t> id;
    if ((*value)->is_string()) id = parse_channel_ref((*value)->get_ref<const std::string&>());
    if (!id)
        return make_error("invalid args `" + std::string(name) + "` for command `" + call.command +
                          "`: expected a Channel");
    return Channel(call.window, *id);
}

Channel::Channel(const Window& window, std::uint32_t id) : m_window(window), m_id(id) {}

Result<void> Channel::send(const nlohmann::json& message) const {
    // Every non-ASCII character escaped: the text is then also a JavaScript expression.
    std::string text = message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    if (text.size() > kMaxEvaluatedMessage) return deliver(std::move(text), false);
    std::uint64_t index = m_window.m_entry->channels.next_index(m_id);
    return m_window.eval("window.__SHELL_IPC__&&window.__SHELL_IPC__.channel(" + std::to_string(m_id) + "," + text +
                         "," + std::to_string(index) + ")");
}

Result<void> Channel::send_raw(std::string bytes) const { return deliver(std::move(bytes), true); }

Result<void> Channel::deliver(std::string body, bool raw) const {
    auto& data = m_window.m_entry->channels;
    // The message is stored before the page hears of it, because the fetch may come at once.
    auto index = data.push(m_id, detail::ChannelMessage{std::move(body), raw});
    if (!index) return make_error("channel " + std::to_string(m_id) + ": the page has not fetched the data sent before");
    auto told = m_window.eval("window.__SHELL_IPC__&&window.__SHELL_IPC__.channelFetch(" + std::to_string(m_id) + "," +
                              std::to_string(*index) + ")");
    // With no notice given, the page would not ask for this message, so it is removed to free its
    // share of the limit.
    if (!told) (void)data.take(m_id, *index);
    return told;
}

namespace detail {

std::uint64_t ChannelData::next_index(std::uint32_t channel) {
    std::lock_guard lock(m_lock);
    return m_next[channel]++;
}

std::optional<std::uint64_t> ChannelData::push(std::uint32_t channel, ChannelMessage message) {
    std::lock_guard lock(m_lock);
    // Subtracting avoids overflow in a sum and cannot wrap, as the total stays within the limit.
    // With 200 MiB waiting, 56 MiB still fits and 57 MiB does not.
    if (message.body.size() > kMaxPendingBytes - m_pending_bytes) return std::nullopt;
    std::uint64_t index = m_next[channel]++;
    m_pending_bytes += message.body.size();
    m_pending[{channel, index}] = std::move(message);
    return index;
}

std::optional<ChannelMessage> ChannelData::take(std::uint32_t channel, std::uint64_t index) {
    std::lock_guard lock(m_lock);
    auto it = m_pending.find({channel, index});
    if (it == m_pending.end()) return std::nullopt;
    ChannelMessage message = std::move(it->second);
    m_pending.erase(it);
    // The body now belongs to the local message, so its size is still valid after the erase.
    m_pending_bytes -= message.body.size();
    return message;
}

}  // namespace detail
}  // namespace fw
