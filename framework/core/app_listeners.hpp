// The application-level listeners a page registered (plugin:app|register_listener): an event
// name and the page's channel that hears it. One table per web view.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw {

// Any thread.
class AppListenerTable {
public:
    // Registering the same event and channel again keeps one entry.
    void add(std::string event, std::uint32_t channel);
    // False when the table has no such entry.
    bool remove(std::string_view event, std::uint32_t channel);
    // The channels that listen to the event, in registration order.
    std::vector<std::uint32_t> channels(std::string_view event) const;

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<std::string, std::uint32_t>> m_entries;
};

}  // namespace fw
