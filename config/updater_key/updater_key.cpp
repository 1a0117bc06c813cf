// The updater's public key, compiled into a library of its own so that a test program can be
// linked with a key of its own (UPDATER_PUBKEY in config/CMakeLists.txt).
#include "../plugin_settings.hpp"

#ifndef ZORVA_UPDATER_PUBKEY
#error "ZORVA_UPDATER_PUBKEY must be defined by the build"
#endif

namespace zorva::config {

extern const std::string_view kUpdaterPublicKey = ZORVA_UPDATER_PUBKEY;

}  // namespace zorva::config
