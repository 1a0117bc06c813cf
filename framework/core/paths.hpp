// The user's folders, as the XDG base-directory rules give them.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"

namespace fw {

// $XDG_CONFIG_HOME, else ~/.config: roaming settings.
std::string user_config_dir();
// $XDG_DATA_HOME, else ~/.local/share: local data.
std::string user_data_dir();
// $XDG_RUNTIME_DIR, or empty when unset.
std::string user_runtime_dir();

// $XDG_CACHE_HOME, else ~/.cache: non-essential data.
std::string user_cache_dir();
// $XDG_STATE_HOME, else ~/.local/state: state that outlives a run, logs among it.
std::string user_state_dir();
// $HOME, else the user database's home folder, else "/".
std::string home_dir();

// Makes the folders of `relative` (parts separated by "/") below `root` private to the user:
// each missing one is created 0700, and an existing one of ours that others may enter is made
// 0700, which also closes what an earlier start left open. A missing root is created 0700, as
// the base-directory rules ask; an existing root is the user's and left as it is. Fails for a
// part that is not a folder or belongs to another user.
Result<void> make_private_dirs(const std::string& root, std::string_view relative);

}  // namespace fw
