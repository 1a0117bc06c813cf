// A command call of a page, as the dispatcher and the plugins receive it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.hpp"
#include "result.hpp"

namespace fw {

struct CommandGrant;
struct Scope;

// The one answer to a call: a JSON value, raw bytes, or an error text.
struct InvokeResponse {
    enum class Kind { Json, Raw, Error };
    Kind kind = Kind::Json;
    nlohmann::json value;  // Json
    std::string bytes;     // Raw
    std::string error;     // Error

    static InvokeResponse json(nlohmann::json v) { return {Kind::Json, std::move(v), {}, {}}; }
    static InvokeResponse raw(std::string b) { return {Kind::Raw, nullptr, std::move(b), {}}; }
    static InvokeResponse err(std::string e) { return {Kind::Error, nullptr, {}, std::move(e)}; }
};

// Hands exactly one answer back; later answers are dropped.
class Responder {
public:
    explicit Responder(std::function<void(InvokeResponse)> send) : m_send(std::move(send)) {}
    void respond(InvokeResponse response);
    bool answered() const { return m_answered; }

private:
    std::function<void(InvokeResponse)> m_send;
    bool m_answered = false;
};

struct Invoke {
    std::string command;
    nlohmann::json args = nlohmann::json::object();  // the named arguments (an object)
    std::string raw_body;                            // set instead of args for raw-bytes calls
    bool raw = false;
    Window window;
    AppHandle app;
    std::shared_ptr<Responder> responder;
    std::vector<const CommandGrant*> grants;       // the grants that admitted the call
    std::vector<const Scope*> command_scopes;      // scopes of those grants, in grant order
    const Scope* global_scope = nullptr;           // the module's global scope, if any

    void resolve(nlohmann::json value) const { responder->respond(InvokeResponse::json(std::move(value))); }
    void reject(std::string error) const { responder->respond(InvokeResponse::err(std::move(error))); }

    // The argument reader. Errors name the command and the argument.
    Result<std::string> arg_string(const char* name) const;
    Result<std::uint32_t> arg_u32(const char* name) const;
    Result<double> arg_f64(const char* name) const;
    Result<bool> arg_bool(const char* name) const;
    // The raw member, or an error when it is missing.
    Result<const nlohmann::json*> arg_json(const char* name) const;
};

// The program's command dispatcher: true when it answered the call, false when the command is
// not its own (the framework then answers with its not-found error).
using InvokeHandler = std::function<bool(Invoke& call)>;

}  // namespace fw
