// plugin:path|…: the base folders by number, and the lexical path operations of posix_path.hpp.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app_state.hpp"
#include "base_directory.hpp"
#include "core_modules.hpp"
#include "posix_path.hpp"

namespace fw {
namespace {

Error arg_error(const Invoke& call, const char* name, const std::string& expected) {
    return make_error("invalid args `" + std::string(name) + "` for command `" + call.command + "`: expected " +
                      expected);
}

// One element that is not a string refuses the whole list, so a command never works on part of its
// paths. An empty array passes and gives an empty list.
Result<std::vector<std::string>> strings_arg(const Invoke& call, const char* name) {
    auto value = call.arg_json(name);
    if (!value) return value.error();
    if (!(*value)->is_array()) return arg_error(call, name, "an array of strings");
    std::vector<std::string> out;
    for (const auto& v : **value) {
        if (!v.is_string()) return arg_error(call, name, "an array of strings");
        out.push_back(v.get<std::string>());
    }
    return out;
}

// A string member that may be missing or null.
Result<std::optional<std::string>> optional_string_arg(const Invoke& call, const char* name) {
    // Two layers tell three cases apart: the outer Result fails on a wrong type, and the inner
    // optional is empty when the member is missing or null. Callers therefore test the result
    // first and then the value inside it.
    auto it = call.args.find(name);
    if (it == call.args.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return arg_error(call, name, "a string");
    return std::optional<std::string>(it->get<std::string>());
}

Result<std::string> current_dir() {
    std::vector<char> buffer(4096);
    // getcwd reports ERANGE when the buffer is too small, so the loop doubles it from 4096 bytes
    // and tries again. Any other error ends it at once. The size is tested before doubling, so
    // 1048576 still grows and the last try is made with 2097152 bytes.
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return make_error(std::string("the current folder is unknown: ") + std::strerror(errno));
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

// The commands that take one `path` and answer a text made from it.
template <typename F>
detail::CoreCommand on_path(F f) {
    // The callable is captured by value because the command stays in the static table long after
    // this function has returned.
    return [f](detail::AppState&, Invoke& call) {
        auto path = call.arg_string("path");
        if (!path) return call.reject(path.error().message);
        call.resolve(f(*path));
    };
}

// The commands that take the `paths` list.
template <typename F>
detail::CoreCommand on_paths(F f) {
    // Unlike in on_path, the callable returns a Result, so a command can still fail after its
    // arguments were read, as "resolve" does when the current folder is unknown.
    return [f](detail::AppState&, Invoke& call) {
        auto paths = strings_arg(call, "paths");
        if (!paths) return call.reject(paths.error().message);
        detail::answer(call, f(*paths));
    };
}

}  // namespace

namespace detail {

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Each handler returns straight after a reject, which keeps it to one answer per
// call.
const CoreCommandTable& path_commands() {
    static const CoreCommandTable commands = {
        {"resolve_directory",
         [](AppState& state, Invoke& call) {
             auto number = call.arg_u32("directory");
             if (!number) return call.reject(number.error().message);
             // The number comes from the page, so one that names no base directory is refused
             // here, before anything is dereferenced.
             auto directory = base_directory_from_number(*number);
             if (!directory)
                 return call.reject(
                     arg_error(call, "directory", "a base directory from 1 to 23, found " + std::to_string(*number))
                         .message);
             auto below = optional_string_arg(call, "path");
             if (!below) return call.reject(below.error().message);
             auto base = base_directory_path(*directory, state.context.config.identifier);
             if (!base) return call.reject(base.error().message);
             // Without a `path` the base is answered exactly as found. A `path` that is present
             // but empty still goes through join.
             if (!*below) return call.resolve(*base);
             const std::string parts[] = {*base, **below};
             call.resolve(path::join(parts));
         }},
        {"resolve", on_paths([](const std::vector<std::string>& paths) -> Result<std::string> {
             // The current folder is read on every call, before the paths are looked at, so the
             // command fails without it even when the paths are absolute.
             auto cwd = current_dir();
             if (!cwd) return cwd.error();
             return path::resolve(paths, *cwd);
         })},
        {"join", on_paths([](const std::vector<std::string>& p) -> Result<std::string> { return path::join(p); })},
        {"normalize", on_path([](const std::string& p) { return path::normalize(p); })},
        {"dirname", on_path([](const std::string& p) { return path::dirname(p); })},
        {"is_absolute", on_path([](const std::string& p) { return path::is_absolute(p); })},
        {"basename",
         [](AppState&, Invoke& call) {
             auto path = call.arg_string("path");
             if (!path) return call.reject(path.error().message);
             auto ext = optional_string_arg(call, "ext");
             if (!ext) return call.reject(ext.error().message);
             // A missing or null `ext` is passed on as an empty text.
             call.resolve(path::basename(*path, ext->value_or("")));
         }},
        {"extname",
         [](AppState&, Invoke& call) {
             auto path = call.arg_string("path");
             if (!path) return call.reject(path.error().message);
             auto ext = path::extname(*path);
             // A path without an extension is an error for the page, not an empty answer.
             if (!ext) return call.reject("the path has no extension: " + *path);
             call.resolve(*ext);
         }},
        {"resolve_external_bin",
         [](AppState&, Invoke& call) {
             // Rejects without reading any argument.
             call.reject("resolve_external_bin: this application bundles no external binaries");
         }},
    };
    return commands;
}

}  // namespace detail
}  // namespace fw
