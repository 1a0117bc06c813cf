// How failed Secret Service calls map onto the credential store's error kinds.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "src/lib/credential_store_secret_service.hpp"

namespace {

using Kind = zorva::CredentialError::Kind;

// Deleter that lets each case own its GError through a unique_ptr, so the errors are released with
// g_error_free when the table goes out of scope.
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// An error as GDBus hands it over after a remote call failed with that D-Bus error name.
ErrorPtr remote(const char* name, const char* text) { return ErrorPtr(g_dbus_error_new_for_dbus_error(name, text)); }
// Builds an error as the client side raises it, with a domain and code but no remote D-Bus name.
// g_error_new_literal takes the text as it stands, so a percent sign in it would not be read as a
// format.
ErrorPtr local(GQuark domain, int code, const char* text) { return ErrorPtr(g_error_new_literal(domain, code, text)); }

// Checks kind and detail together. The detail is an optional lead for the NoAccess reasons, the
// plain message, then the source in brackets. That source is a D-Bus name where the error has one,
// even for a local error such as SECRET_ERROR_IS_LOCKED, and otherwise the domain and code, as in
// "secret-error 1".
TEST(SecretServiceErrors, MapOntoNotFoundNoAccessAndPlatformFailure) {
    struct Case {
        // Move-only, which makes Case move-only too: the table has to be a plain array filled in
        // place, since a std::vector built from a braced list would need to copy.
        ErrorPtr error;
        Kind kind;
        std::string detail;
    };
    // The domain alone does not decide the kind. G_IO_ERROR_CLOSED (18) is NoAccess while
    // G_IO_ERROR_TIMED_OUT (24) from the same domain is PlatformFailure, and ServiceUnknown and
    // AccessDenied part ways in the same manner although both names start with
    // org.freedesktop.DBus.Error.
    Case cases[] = {
        {remote("org.freedesktop.DBus.Error.ServiceUnknown", "The name org.freedesktop.secrets was not provided"),
         Kind::NoAccess,
         "no Secret Service on the session bus: The name org.freedesktop.secrets was not provided "
         "(org.freedesktop.DBus.Error.ServiceUnknown)"},
        {remote("org.freedesktop.DBus.Error.NameHasNoOwner", "no owner"), Kind::NoAccess,
         "no Secret Service on the session bus: no owner (org.freedesktop.DBus.Error.NameHasNoOwner)"},
        {remote("org.freedesktop.DBus.Error.Spawn.ChildExited", "exited with status 1"), Kind::NoAccess,
         "no Secret Service on the session bus: exited with status 1 (org.freedesktop.DBus.Error.Spawn.ChildExited)"},
        {local(G_IO_ERROR, G_IO_ERROR_CLOSED, "The connection is closed"), Kind::NoAccess,
         "no session bus: The connection is closed (g-io-error-quark 18)"},
        {remote("org.freedesktop.Secret.Error.IsLocked", "Cannot create an item in a locked collection"),
         Kind::NoAccess,
         "the collection is locked: Cannot create an item in a locked collection (org.freedesktop.Secret.Error.IsLocked)"},
        {local(SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "Cannot get secret of a locked object"), Kind::NoAccess,
         "the collection is locked: Cannot get secret of a locked object (org.freedesktop.Secret.Error.IsLocked)"},
        {local(G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED, "Not connected"), Kind::NoAccess,
         "no session bus: Not connected (org.freedesktop.DBus.Error.Disconnected)"},
        {remote("org.freedesktop.Secret.Error.NoSuchObject", "The item does not exist"), Kind::NotFound,
         "The item does not exist (org.freedesktop.Secret.Error.NoSuchObject)"},
        {remote("org.freedesktop.Secret.Error.NoSession", "The session does not exist"), Kind::PlatformFailure,
         "The session does not exist (org.freedesktop.Secret.Error.NoSession)"},
        {remote("org.freedesktop.DBus.Error.AccessDenied", "Rejected send message"), Kind::PlatformFailure,
         "Rejected send message (org.freedesktop.DBus.Error.AccessDenied)"},
        {remote("org.freedesktop.DBus.Error.UnknownMethod", "No such interface"), Kind::PlatformFailure,
         "No such interface (org.freedesktop.DBus.Error.UnknownMethod)"},
        {local(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Timeout was reached"), Kind::PlatformFailure,
         "Timeout was reached (g-io-error-quark 24)"},
        {local(SECRET_ERROR, SECRET_ERROR_PROTOCOL, "received an invalid secret"), Kind::PlatformFailure,
         "received an invalid secret (secret-error 1)"},
    };
    for (const Case& c : cases) {
        // The mapping gets a reference, so the GError stays owned by the table and its message can
        // still label a failed check below.
        const auto mapped = zorva::credential_error_from(*c.error);
        EXPECT_EQ(mapped.kind, c.kind) << c.error->message;
        EXPECT_EQ(mapped.detail, c.detail) << c.error->message;
    }
}

}  // namespace
