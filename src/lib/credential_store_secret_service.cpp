#include "credential_store_secret_service.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorva {
namespace {

using Kind = CredentialError::Kind;

// unique_ptr runs its deleter only on a non-null pointer, so none of these functors tests for
// null.
struct GObjectFree {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorFree {
    void operator()(GError* p) const { g_error_free(p); }
};
struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
struct HashTableFree {
    void operator()(GHashTable* p) const { g_hash_table_unref(p); }
};
struct SecretValueFree {
    void operator()(SecretValue* p) const { secret_value_unref(p); }
};
// A search hands over the list cells and a reference to each item, so both have to be released.
struct ItemListFree {
    void operator()(GList* p) const { g_list_free_full(p, g_object_unref); }
};

using ServicePtr = std::unique_ptr<SecretService, GObjectFree>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectFree>;
using ItemPtr = std::unique_ptr<SecretItem, GObjectFree>;
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using CharPtr = std::unique_ptr<gchar, GFree>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableFree>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueFree>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

constexpr const char* kContentType = "application/octet-stream";

// Built once, on first use, and returned by reference because libsecret is given its address.
// Value-initialising the struct leaves the slots after the third with a null name, which ends the
// attribute list.
const SecretSchema& credential_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "vn.zorvatech.erp.Credential";
        // With no flag set, libsecret matches the schema name along with the attributes. Items of
        // another schema with the same target stay out of a search, and changing the name would
        // hide items already stored.
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

CredentialError no_access(std::string condition) { return {Kind::NoAccess, std::move(condition)}; }

// For locks that the store methods find by testing the property themselves; a lock reported by a
// failed call is worded in credential_error_from.
CredentialError locked() {
    return no_access("the keyring collection is locked and cannot be unlocked without a prompt");
}

// Takes ownership of a GError that a failed call left.
CredentialError failed(GError* error) {
    ErrorPtr owned(error);
    // Keeps credential_error_from, which takes a reference, from being handed a null error.
    if (!owned) return {Kind::PlatformFailure, "the Secret Service call failed without an error"};
    return credential_error_from(*owned);
}

// The table frees its keys and values with g_free, so both are copied with GLib's allocator.
// g_strndup also adds the terminating zero that a string_view need not have.
AttributesPtr attributes(std::initializer_list<std::pair<const char*, std::string_view>> members) {
    AttributesPtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    for (const auto& [name, value] : members)
        g_hash_table_insert(table.get(), g_strdup(name), g_strndup(value.data(), value.size()));
    return table;
}

// Returns a copy, so the result outlives the table. A missing attribute gives the empty string,
// because a std::string cannot be built from null.
std::string attribute(GHashTable* table, const char* name) {
    const auto* value = static_cast<const char*>(g_hash_table_lookup(table, name));
    return value ? value : "";
}

// A service proxy with a session of its own, both closed when it goes. Not libsecret's shared
// one: that keeps talking to the daemon it first reached, also after a restart of the keyring.
// The bus is asked for first so that a missing session bus is told apart from a bus without
// the service.
StoreResult<ServicePtr> connect() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        ErrorPtr owned(error);
        return no_access(std::string("no session bus: ") + (owned ? owned->message : "no address"));
    }
    // GLib shares one session bus connection, so this drops only the reference taken here.
    g_object_unref(bus);
    SecretService* service =
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) return failed(error);
    return ServicePtr(service);
}

// The schema for searches: its name is left out of the query. A locked collection shows its
// items' attributes only in hashed form and without the schema attribute, so a query naming
// the schema would miss every locked item.
const SecretSchema& search_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s = credential_schema();
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        return s;
    }();
    return schema;
}

// A locked item cannot tell its schema; an unlocked one is ours only under our schema.
bool is_ours(SecretItem* item) {
    if (secret_item_get_locked(item)) return true;
    CharPtr schema{secret_item_get_schema_name(item)};
    return schema && std::string_view(schema.get()) == credential_schema().name;
}

// Every item under the target name, locked ones too: searching never unlocks.
StoreResult<ItemListPtr> find_items(SecretService* service, std::string_view target_name) {
    GError* error = nullptr;
    auto query = attributes({{"target", target_name}});
    ItemListPtr items(secret_service_search_sync(service, &search_schema(), query.get(), SECRET_SEARCH_ALL, nullptr, &error));
    if (error) return failed(error);
    GList* ours = nullptr;
    for (GList* l = items.get(); l; l = l->next)
        if (is_ours(SECRET_ITEM(l->data))) ours = g_list_prepend(ours, g_object_ref(l->data));
    if (!ours) return CredentialError{Kind::NotFound, "no credential under the target name"};
    return ItemListPtr(g_list_reverse(ours));
}

}  // namespace

// The error stays the caller's; the result holds copies of its text.
CredentialError credential_error_from(const GError& error) {
    std::string text = error.message ? error.message : "";
    // The D-Bus name of a remote error, or of a local one whose domain GDBus knows.
    std::string name;
    if (CharPtr remote{g_dbus_error_get_remote_error(&error)}) name = remote.get();
    const std::string prefix = "GDBus.Error:" + name + ": ";
    // With the name "a.b.C", the message "GDBus.Error:a.b.C: gone" is cut to "gone" and the detail
    // becomes "gone (a.b.C)", so the name appears once.
    if (!name.empty() && text.starts_with(prefix)) text.erase(0, prefix.size());
    const std::string detail =
        text + " (" + (name.empty() ? std::string(g_quark_to_string(error.domain)) + " " + std::to_string(error.code) : name) + ")";

    // Matched by name too: libsecret's error domain is known to GDBus only once registered.
    const auto is = [&](GQuark domain, int code, std::string_view dbus_name) {
        return (error.domain == domain && error.code == code) || (!dbus_name.empty() && name == dbus_name);
    };
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name.starts_with("org.freedesktop.DBus.Error.Spawn."))
        return no_access("no Secret Service on the session bus: " + detail);
    if (is(G_IO_ERROR, G_IO_ERROR_CLOSED, "org.freedesktop.DBus.Error.Disconnected"))
        return no_access("no session bus: " + detail);
    if (is(SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "org.freedesktop.Secret.Error.IsLocked"))
        return no_access("the collection is locked: " + detail);
    if (is(SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT, "org.freedesktop.Secret.Error.NoSuchObject"))
        return {Kind::NotFound, detail};
    return {Kind::PlatformFailure, detail};
}

StoreResult<void> SecretServiceCredentialStore::write(const CredentialRecord& record) {
    auto service = connect();
    if (!service) return service.error();

    GError* error = nullptr;
    CollectionPtr collection(secret_collection_for_alias_sync(service.value().get(), SECRET_COLLECTION_DEFAULT,
                                                              SECRET_COLLECTION_NONE, nullptr, &error));
    // A null collection without an error means that the alias points nowhere, so the error has to
    // be tested first.
    if (error) return failed(error);
    // Making a default collection would ask the user for its password.
    if (!collection) return no_access("the Secret Service has no default collection");
    if (secret_collection_get_locked(collection.get())) return locked();

    auto attrs = attributes({{"target", record.target_name}, {"user", record.user_name}, {"service", record.service}});
    static const char kEmpty[] = "";
    // data() of an empty vector may be null, so an empty blob is passed as a valid pointer with
    // length 0.
    const char* bytes = record.blob.empty() ? kEmpty : reinterpret_cast<const char*>(record.blob.data());
    // The explicit length keeps zero bytes inside the blob; a length of -1 would make libsecret
    // stop at the first one.
    ValuePtr value(secret_value_new(bytes, static_cast<gssize>(record.blob.size()), kContentType));
    // Since read returns the label as the comment, a record written without a comment comes back
    // with its target name there.
    const std::string& label = record.comment.empty() ? record.target_name : record.comment;
    // Replacing keeps the item and swaps its secret in one step, so a failed write leaves the old one.
    ItemPtr item(secret_item_create_sync(collection.get(), &credential_schema(), attrs.get(), label.c_str(), value.get(),
                                         SECRET_ITEM_CREATE_REPLACE, nullptr, &error));
    if (!item) return failed(error);
    return {};
}

// Takes the first unlocked match and rebuilds the record from its secret, attributes and label.
// The service is declared before the items, so it is destroyed after them.
StoreResult<CredentialRecord> SecretServiceCredentialStore::read(std::string_view target_name) {
    auto service = connect();
    if (!service) return service.error();
    auto items = find_items(service.value().get(), target_name);
    if (!items) return items.error();

    SecretItem* item = nullptr;
    // One unlocked item is enough; the call answers NoAccess only when every match is locked.
    for (GList* l = items.value().get(); l && !item; l = l->next)
        if (!secret_item_get_locked(SECRET_ITEM(l->data))) item = SECRET_ITEM(l->data);
    if (!item) return locked();

    GError* error = nullptr;
    if (!secret_item_load_secret_sync(item, nullptr, &error)) return failed(error);
    ValuePtr value(secret_item_get_secret(item));
    if (!value) return CredentialError{Kind::PlatformFailure, "the Secret Service gave the item without its secret"};

    CredentialRecord record;
    gsize length = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
    // The bytes belong to the value, so they are copied while it is still held.
    record.blob.assign(bytes, bytes + length);
    AttributesPtr attrs(secret_item_get_attributes(item));
    record.target_name = attribute(attrs.get(), "target");
    record.user_name = attribute(attrs.get(), "user");
    record.service = attribute(attrs.get(), "service");
    if (CharPtr label{secret_item_get_label(item)}) record.comment = label.get();
    return record;
}

// Runs over the matches twice, first to look for locks and then to delete. A target without items
// gives NotFound from find_items.
StoreResult<void> SecretServiceCredentialStore::remove(std::string_view target_name) {
    auto service = connect();
    if (!service) return service.error();
    auto items = find_items(service.value().get(), target_name);
    if (!items) return items.error();

    // Deleting a locked item would need a prompt; refuse before anything is deleted.
    for (GList* l = items.value().get(); l; l = l->next)
        if (secret_item_get_locked(SECRET_ITEM(l->data))) return locked();
    for (GList* l = items.value().get(); l; l = l->next) {
        // Fresh for each item, as GLib expects a null error on entry and failed has already freed
        // the last one.
        GError* error = nullptr;
        if (secret_item_delete_sync(SECRET_ITEM(l->data), nullptr, &error)) continue;
        auto mapped = failed(error);
        // Any other failure ends the loop: earlier items are already deleted and later ones
        // remain.
        if (mapped.kind != Kind::NotFound) return mapped;  // one gone meanwhile is as good as deleted
    }
    return {};
}

}  // namespace zorva
