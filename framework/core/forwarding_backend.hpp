// A backend that hands every call on to another one: the base of a backend that changes only a
// few of them, as tests and benchmarks do around the linked platform's.
#pragma once

#include <memory>
#include <utility>

#include "backend.hpp"

namespace fw {

// Passes calls through to a backend it owns, so a subclass overrides just the calls it wants to
// change and inherits the rest. Arguments taken by value are moved on, and results come back
// untouched. The wrapped backend lives as long as this object.
class ForwardingBackend : public Backend {
public:
    // Must not be null: the forwarding methods dereference it without a check.
    explicit ForwardingBackend(std::unique_ptr<Backend> inner) : m_inner(std::move(inner)) {}

    // The handlers go straight to the inner backend. A subclass that wants to see or alter the
    // events has to wrap them before passing them on.
    void set_handlers(BackendHandlers handlers) override { m_inner->set_handlers(std::move(handlers)); }
    Result<std::unique_ptr<NativeWindow>> create_window(const WindowConfig& config, const WebViewSetup& setup,
                                                        NativeWindowCallbacks callbacks) override {
        return m_inner->create_window(config, setup, std::move(callbacks));
    }
    int run(std::function<void()> on_start) override { return m_inner->run(std::move(on_start)); }
    void quit(int code) override { m_inner->quit(code); }
    void post(std::function<void()> task) override { m_inner->post(std::move(task)); }
    bool on_loop_thread() const override { return m_inner->on_loop_thread(); }
    Result<std::optional<Monitor>> primary_monitor() override { return m_inner->primary_monitor(); }
    Result<std::vector<Monitor>> available_monitors() override { return m_inner->available_monitors(); }
    Result<PhysicalPosition> cursor_position() override { return m_inner->cursor_position(); }
    Result<std::string> theme() override { return m_inner->theme(); }
    void set_default_icon(const Image& icon) override { m_inner->set_default_icon(icon); }
    Result<std::unique_ptr<NativeTray>> create_tray(const TraySetup& setup, NativeTrayCallbacks callbacks) override {
        return m_inner->create_tray(setup, std::move(callbacks));
    }

protected:
    // Lets an override reach the wrapped backend directly; the reference is valid while this
    // object lives.
    Backend& inner() const { return *m_inner; }

private:
    std::unique_ptr<Backend> m_inner;
};

}  // namespace fw
