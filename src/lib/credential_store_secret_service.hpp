// The credential store on the Secret Service of the session bus (libsecret).
//
// One item per target name, in the default collection, with the attributes "target", "user"
// and "service" under the schema "vn.zorvatech.erp.Credential"; its secret is the blob's exact
// bytes ("application/octet-stream") and its label the record's comment. Locked items and
// collections are not unlocked: that would need a prompt, so they answer NoAccess. Each call
// reaches the service afresh, so a restarted keyring daemon is found at the next call.
#pragma once

#include <glib.h>

#include "credential_store.hpp"

namespace zorva {

class SecretServiceCredentialStore final : public CredentialStore {
public:
    StoreResult<void> write(const CredentialRecord& record) override;
    StoreResult<CredentialRecord> read(std::string_view target_name) override;
    StoreResult<void> remove(std::string_view target_name) override;
};

// Maps a failed Secret Service call: no service on the bus or a lost bus connection is
// NoAccess, a locked object NoAccess, a vanished object NotFound, anything else
// PlatformFailure with the error's text and its D-Bus name or GLib domain and code.
CredentialError credential_error_from(const GError& error);

}  // namespace zorva
