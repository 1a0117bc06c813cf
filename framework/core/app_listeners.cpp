/*
 * Keeps event and channel pairs under the table's own lock; a notification copies the windows,
 * then each window's channel ids, so no send runs while either lock is held.
 */
#include "app_listeners.hpp"

#include <algorithm>

#include "app_state.hpp"
#include "channel.hpp"

namespace fw {

void AppListenerTable::add(std::string event, std::uint32_t channel) {
    std::lock_guard lock(m_lock);
    for (const auto& [e, c] : m_entries)
        if (e == event && c == channel) return;
    m_entries.emplace_back(std::move(event), channel);
}

bool AppListenerTable::remove(std::string_view event, std::uint32_t channel) {
    std::lock_guard lock(m_lock);
    auto same = [&](const auto& entry) { return entry.first == event && entry.second == channel; };
    return std::erase_if(m_entries, same) > 0;
}

std::vector<std::uint32_t> AppListenerTable::channels(std::string_view event) const {
    std::vector<std::uint32_t> out;
    std::lock_guard lock(m_lock);
    for (const auto& [e, c] : m_entries)
        if (e == event) out.push_back(c);
    return out;
}

std::size_t AppHandle::notify_app_listeners(std::string_view event, const nlohmann::json& payload) const {
    std::vector<std::shared_ptr<detail::WindowEntry>> targets;
    {
        std::lock_guard lock(m_state->registry_lock);
        // The shared pointers keep the entries alive once the lock is released; windows already
        // destroyed have no native part and are skipped.
        for (const auto& w : m_state->windows)
            if (w->native) targets.push_back(w);
    }
    std::size_t reached = 0;
    for (const auto& entry : targets) {
        for (std::uint32_t id : entry->app_listeners.channels(event))
            if (Channel(Window(entry), id).send(payload)) ++reached;
    }
    return reached;
}

}  // namespace fw
