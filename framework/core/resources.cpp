#include "resources.hpp"

#include <string>
#include <vector>

#include "app_state.hpp"
#include "core_modules.hpp"

namespace fw {

Result<ResourceId> ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(m_lock);
    if (m_next == 0) return make_error("no resource id is left for this page");
    ResourceId id = m_next++;
    m_resources.emplace(id, std::move(resource));
    return id;
}

std::shared_ptr<Resource> ResourceTable::find(ResourceId id) const {
    std::lock_guard lock(m_lock);
    auto it = m_resources.find(id);
    return it == m_resources.end() ? nullptr : it->second;
}

bool ResourceTable::close(ResourceId id) {
    std::shared_ptr<Resource> gone;  // released outside the lock
    std::lock_guard lock(m_lock);
    auto it = m_resources.find(id);
    if (it == m_resources.end()) return false;
    gone = std::move(it->second);
    m_resources.erase(it);
    return true;
}

void ResourceTable::clear() {
    std::map<ResourceId, std::shared_ptr<Resource>> gone;
    std::lock_guard lock(m_lock);
    gone.swap(m_resources);
}

Result<std::shared_ptr<ResourceTable>> page_resources(detail::AppState& state, const Invoke& call) {
    auto entry = state.find_window(call.window.label());
    if (!entry) return make_error("window not found");
    return std::shared_ptr<ResourceTable>(entry, &entry->resources);
}

Error resource_not_found(ResourceId id) { return make_error("resource id " + std::to_string(id) + " not found"); }

namespace detail {

const CoreCommandTable& resources_commands() {
    static const CoreCommandTable commands = {
        {"close",
         [](AppState& state, Invoke& call) {
             auto id = call.arg_u32("rid");
             if (!id) return call.reject(id.error().message);
             auto table = page_resources(state, call);
             if (!table) return call.reject(table.error().message);
             if (!(*table)->close(*id)) return call.reject(resource_not_found(*id).message);
             call.resolve(nullptr);
         }},
    };
    return commands;
}

}  // namespace detail
}  // namespace fw
