// The operating system's credential store, as the secret commands use it: generic credentials
// written, read and deleted by target name, each call going to the store.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "secret_codec.hpp"

namespace zorva {

// One generic credential.
struct CredentialRecord {
    std::string target_name;
    std::string user_name;
    // The application identifier. Stores without a field for it may drop it: the target name
    // already carries it.
    std::string service;
    std::string comment;
    SecretBlob blob;
};

// Why a store call failed.
struct CredentialError {
    enum class Kind {
        NotFound,         // no credential under the target name
        NoAccess,         // the store cannot be reached or opened; detail names the condition
        PlatformFailure,  // any other failure; detail is the store's own error text
    };
    Kind kind;
    std::string detail;
};

// A store call's value, or the error that made it fail.
template <typename T>
class [[nodiscard]] StoreResult {
public:
    StoreResult(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    StoreResult(CredentialError error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const CredentialError& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, CredentialError> m_state;
};

template <>
class [[nodiscard]] StoreResult<void> {
public:
    StoreResult() = default;
    StoreResult(CredentialError error) : m_error(std::move(error)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const CredentialError& error() const { return m_error; }

private:
    CredentialError m_error{CredentialError::Kind::PlatformFailure, {}};
    bool m_failed = false;
};

// Calls run synchronously on the calling thread and never wait on the user (no prompts).
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // Creates the credential or replaces the one under the same target name, all fields
    // together. A failed write leaves the earlier credential as it was.
    virtual StoreResult<void> write(const CredentialRecord& record) = 0;
    virtual StoreResult<CredentialRecord> read(std::string_view target_name) = 0;
    // Removes the credential; NotFound when there is none.
    virtual StoreResult<void> remove(std::string_view target_name) = 0;
};

}  // namespace zorva
