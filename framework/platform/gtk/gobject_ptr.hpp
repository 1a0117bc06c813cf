// Move-only owners for GObjects and GLib allocations.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <utility>

namespace fw::gtk {

// Holds one reference, or null. Use adopt for results the caller already owns and ref for borrowed
// or floating ones; mixing them up leaks the object or releases it too early.
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns.
    static GObjectPtr adopt(T* p) { return GObjectPtr(p); }
    // Adds a reference of its own (sinking a floating one).
    static GObjectPtr ref(T* p) { return GObjectPtr(p ? static_cast<T*>(g_object_ref_sink(p)) : nullptr); }

    GObjectPtr(GObjectPtr&& o) noexcept : m_ptr(std::exchange(o.m_ptr, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& o) noexcept {
        if (this != &o) {
            reset();
            m_ptr = std::exchange(o.m_ptr, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    void reset() {
        // The member is cleared before the unref, so code that runs during the object's disposal
        // and looks at this owner finds null.
        if (m_ptr) g_object_unref(std::exchange(m_ptr, nullptr));
    }
    T* get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    explicit GObjectPtr(T* p) : m_ptr(p) {}
    T* m_ptr = nullptr;
};

// A deleter for smart pointers to memory allocated by GLib.
struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};

// Pass out() to one GLib call only, as GLib expects the error to be null beforehand. The message
// text lives as long as this owner.
struct GErrorOwner {
    GError* error = nullptr;
    ~GErrorOwner() {
        if (error) g_error_free(error);
    }
    GError** out() { return &error; }
    const char* message() const { return error ? error->message : "unknown error"; }
};

}  // namespace fw::gtk
