// The user's folders, as the XDG base-directory rules give them.
#pragma once

#include <string>

namespace fw {

// $XDG_CONFIG_HOME, else ~/.config: roaming settings.
std::string user_config_dir();
// $XDG_DATA_HOME, else ~/.local/share: local data.
std::string user_data_dir();
// $XDG_RUNTIME_DIR, or empty when unset.
std::string user_runtime_dir();

}  // namespace fw
