/*
 * Maps the one accepted key to a credential entry and moves its value between text and the stored
 * blob. Each operation first asks credential_entry, so a wrong key fails before the store is
 * reached. Values pass through the secret codec, and the store's error kinds become messages,
 * except that get and delete treat NotFound as a normal outcome.
 */
#include "secret_store.hpp"

#include "credential_store_secret_service.hpp"

namespace zorva {
namespace {

constexpr const char* kComment = "Phiên đăng nhập Zorva ERP";

fw::Error store_error(const CredentialError& error) {
    switch (error.kind) {
    case CredentialError::Kind::NotFound:
        return fw::make_error("credential not found: " + error.detail);
    case CredentialError::Kind::NoAccess:
        return fw::make_error("no access to the credential store: " + error.detail);
    // Leaves the switch for the return below, which also gives a result should the kind match no
    // case.
    case CredentialError::Kind::PlatformFailure:
        break;
    }
    return fw::make_error("credential store platform failure: " + error.detail);
}

}  // namespace

fw::Result<CredentialEntry> credential_entry(std::string_view identifier, std::string_view key) {
    if (key != kSecretKey) return fw::make_error(std::string(kInvalidSecretKeyError));
    CredentialEntry entry;
    entry.user_name = std::string(key);
    entry.service = std::string(identifier);
    // The key "api-token" and the identifier "com.example.app" give "api-token.com.example.app".
    entry.target_name = entry.user_name + "." + entry.service;
    return entry;
}

fw::Result<std::optional<std::string>> secret_get(CredentialStore& store, std::string_view identifier,
                                                  std::string_view key) {
    auto entry = credential_entry(identifier, key);
    if (!entry) return entry.error();
    auto record = store.read(entry->target_name);
    if (!record) {
        // An empty optional tells "nothing stored" apart from a stored empty string, which comes
        // back as an optional holding "".
        if (record.error().kind == CredentialError::Kind::NotFound) return std::optional<std::string>();
        return store_error(record.error());
    }
    auto text = decode_secret_blob(record.value().blob);
    if (!text) return text.error();
    return std::optional<std::string>(std::move(text).value());
}

fw::Result<void> secret_set(CredentialStore& store, std::string_view identifier, std::string_view key,
                            std::string_view value) {
    auto entry = credential_entry(identifier, key);
    if (!entry) return entry.error();
    // Encoded before the store is called, so text that is malformed or too long leaves the old
    // value in place.
    auto blob = encode_secret_blob(value);
    if (!blob) return blob.error();
    CredentialRecord record;
    record.target_name = std::move(entry->target_name);
    record.user_name = std::move(entry->user_name);
    record.service = std::move(entry->service);
    record.comment = kComment;
    record.blob = std::move(blob).value();
    if (auto written = store.write(record); !written) return store_error(written.error());
    return {};
}

fw::Result<void> secret_delete(CredentialStore& store, std::string_view identifier, std::string_view key) {
    auto entry = credential_entry(identifier, key);
    if (!entry) return entry.error();
    auto removed = store.remove(entry->target_name);
    // Makes deletion repeatable: a second call finds nothing and still succeeds.
    if (!removed && removed.error().kind != CredentialError::Kind::NotFound) return store_error(removed.error());
    return {};
}

CredentialStore& default_credential_store() {
    // Created at the first call and shared by all later ones, so the reference stays valid while
    // the program runs.
    static SecretServiceCredentialStore store;
    return store;
}

}  // namespace zorva
