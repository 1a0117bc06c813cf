// What a page creates and then holds by id (images; later menus and tray icons): one table per
// web view, so that a page reaches only its own resources.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "geometry.hpp"
#include "result.hpp"

namespace fw {

struct Invoke;
namespace detail {
struct AppState;
}

using ResourceId = std::uint32_t;

class Resource {
public:
    virtual ~Resource() = default;
};

// An image a page made (plugin:image|…); it never changes once made.
struct ImageResource : Resource {
    explicit ImageResource(Image i) : image(std::move(i)) {}
    const Image image;
};

// Any thread.
class ResourceTable {
public:
    // Keeps the resource under a new id (ids are never reused within the table).
    Result<ResourceId> add(std::shared_ptr<Resource> resource);
    // The resource of the id when it is a T; null otherwise.
    template <typename T>
    std::shared_ptr<T> get(ResourceId id) const {
        return std::dynamic_pointer_cast<T>(find(id));
    }
    std::shared_ptr<Resource> find(ResourceId id) const;
    // Drops the resource; false when the table has no such id.
    bool close(ResourceId id);
    void clear();
    // Every resource that is a T, in id order; a snapshot, so the caller may change the table.
    template <typename T>
    std::vector<std::pair<ResourceId, std::shared_ptr<T>>> all() const {
        std::vector<std::pair<ResourceId, std::shared_ptr<T>>> out;
        std::lock_guard lock(m_lock);
        for (const auto& [id, r] : m_resources)
            if (auto t = std::dynamic_pointer_cast<T>(r)) out.emplace_back(id, std::move(t));
        return out;
    }

private:
    mutable std::mutex m_lock;
    std::map<ResourceId, std::shared_ptr<Resource>> m_resources;
    ResourceId m_next = 1;
};

// The calling page's table, or the "window not found" error once its window is gone.
Result<std::shared_ptr<ResourceTable>> page_resources(detail::AppState& state, const Invoke& call);

// The error for an id the calling page does not hold.
Error resource_not_found(ResourceId id);

}  // namespace fw
