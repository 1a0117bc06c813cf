// Ending and restarting the program from a page.
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "../core/invoke.hpp"
#include "../core/process_args.hpp"
#include "plugins.hpp"

// Handed to posix_spawn, so the restarted program inherits the current environment.
extern char** environ;

namespace fw::plugins {
namespace {

Result<int> arg_i32(const Invoke& call, const char* name) {
    auto v = call.arg_json(name);
    if (!v) return v.error();
    const nlohmann::json& j = **v;
    auto fail = [&](const std::string& why) {
        return make_error("invalid args `" + std::string(name) + "` for command `" + call.command + "`: " + why);
    };
    // JSON numbers written with a fraction are stored as floats, so even 3.0 is refused.
    if (j.is_number_float()) return fail("expected a 32-bit integer, found a fraction");
    if (!j.is_number_integer()) return fail("expected a 32-bit integer");
    // Unsigned values are compared as unsigned. Read as signed, 18446744073709551615 would turn
    // into -1 and pass the range check.
    if (j.is_number_unsigned() ? j.get<std::uint64_t>() > INT32_MAX
                               : (j.get<std::int64_t>() < INT32_MIN || j.get<std::int64_t>() > INT32_MAX))
        return fail("number out of range for a 32-bit integer");
    return static_cast<int>(j.get<std::int64_t>());
}

// Starts this executable again with the command line, in a session of its own.
void start_again(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers borrow from `args`, which must stay alive until the spawn returns.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // Gives the new program an argv[0] even when the command line is empty.
    if (argv.empty()) argv.push_back(const_cast<char*>("/proc/self/exe"));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // The path selects the program, whatever argv[0] says; the child still runs this same image
    // when it resolves the link.
    int rc = posix_spawn(&pid, "/proc/self/exe", nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error instead of setting errno. The restart call was answered
    // earlier, so stderr is what remains for reporting.
    if (rc != 0) std::fprintf(stderr, "cannot restart: %s\n", std::strerror(rc));
}

// A restart takes two steps: the command asks the loop to exit and sets a flag, then the Exit
// event starts the new process.
class Process final : public Plugin {
public:
    std::string name() const override { return "process"; }

    // The new start is made at the exit event, after the plugins registered before this one
    // (the single-instance socket among them) have let go, so that it becomes the first instance.
    void on_event(const AppHandle&, const RunEvent& event) override {
        if (std::holds_alternative<Exit>(event) && m_restart) {
            // Cleared first, so a repeated Exit event cannot start a second copy.
            m_restart = false;
            start_again(process_args());
        }
    }

    bool invoke(Invoke& call) override {
        const std::string_view command = std::string_view(call.command).substr(call.command.find('|') + 1);
        if (command == "exit") {
            auto code = arg_i32(call, "code");
            if (!code) {
                call.reject(code.error().message);
                return true;
            }
            if (!call.app.exit(*code)) call.reject("the event loop is not running");
            else call.resolve(nullptr);
            return true;
        }
        if (command == "restart") {
            // Exit is requested before the flag is set. A refused request therefore leaves no
            // pending restart for a later ordinary exit to carry out.
            if (!call.app.exit(0)) {
                call.reject("the event loop is not running");
                return true;
            }
            m_restart = true;
            call.resolve(nullptr);
            return true;
        }
        return false;
    }

private:
    bool m_restart = false;
};

}  // namespace

std::unique_ptr<Plugin> process() { return std::make_unique<Process>(); }

}  // namespace fw::plugins
