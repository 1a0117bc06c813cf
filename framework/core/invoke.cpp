/*
 * Gives command handlers typed access to a call's JSON arguments and lets a call be answered once.
 * The typed getters go through arg_json, which finds the key, and then check the kind of the
 * value. Failures are returned as errors naming the argument and the command, ready to be passed
 * to the page.
 */
#include "invoke.hpp"

#include <cmath>

namespace fw {
namespace {

Error arg_error(const Invoke& call, const char* name, const std::string& why) {
    return make_error("invalid args `" + std::string(name) + "` for command `" + call.command + "`: " + why);
}

const char* type_name(const nlohmann::json& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    // Signed, unsigned and floating numbers all land here.
    default: return "a number";
    }
}

}  // namespace

void Responder::respond(InvokeResponse response) {
    // The first answer wins and later ones are dropped. The flag is set before sending, so a send
    // that leads back here does not answer twice.
    if (m_answered) return;
    m_answered = true;
    if (m_send) m_send(std::move(response));
}

Result<const nlohmann::json*> Invoke::arg_json(const char* name) const {
    if (!args.is_object()) return arg_error(*this, name, "command arguments are not an object");
    auto it = args.find(name);
    if (it == args.end()) return arg_error(*this, name, std::string("command ") + command + " missing required key " + name);
    // Points into args, so it is valid only while this call and its arguments stay unchanged.
    return &*it;
}

Result<std::string> Invoke::arg_string(const char* name) const {
    auto v = arg_json(name);
    if (!v) return v.error();
    if (!(*v)->is_string()) return arg_error(*this, name, std::string("expected a string, found ") + type_name(**v));
    return (*v)->get<std::string>();
}

Result<std::uint32_t> Invoke::arg_u32(const char* name) const {
    auto v = arg_json(name);
    if (!v) return v.error();
    const nlohmann::json& j = **v;
    // True for both signed and unsigned storage. A positive number may be held as signed, so the
    // sign is tested before the conversion to 64-bit unsigned; 4294967295 passes and 4294967296 is
    // refused.
    if (j.is_number_integer()) {
        if (!j.is_number_unsigned() && j.get<std::int64_t>() < 0)
            return arg_error(*this, name, "expected an unsigned integer, found a negative number");
        auto n = j.is_number_unsigned() ? j.get<std::uint64_t>() : static_cast<std::uint64_t>(j.get<std::int64_t>());
        if (n > 0xFFFFFFFFull) return arg_error(*this, name, "number too large to fit in an unsigned 32-bit integer");
        return static_cast<std::uint32_t>(n);
    }
    // The stored kind decides, so 3.0 is refused as well.
    if (j.is_number_float()) return arg_error(*this, name, "expected an unsigned integer, found a fraction");
    return arg_error(*this, name, std::string("expected an unsigned integer, found ") + type_name(j));
}

Result<double> Invoke::arg_f64(const char* name) const {
    auto v = arg_json(name);
    if (!v) return v.error();
    // Integers are accepted too: 2 is returned as 2.0.
    if (!(*v)->is_number()) return arg_error(*this, name, std::string("expected a number, found ") + type_name(**v));
    return (*v)->get<double>();
}

Result<bool> Invoke::arg_bool(const char* name) const {
    auto v = arg_json(name);
    if (!v) return v.error();
    if (!(*v)->is_boolean()) return arg_error(*this, name, std::string("expected a boolean, found ") + type_name(**v));
    return (*v)->get<bool>();
}

}  // namespace fw
