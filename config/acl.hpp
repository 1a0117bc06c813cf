// The program's access-control data: the permission manifests and the per-window command
// tables resolved from them when the program is built.
#pragma once

#include "framework/core/acl.hpp"

namespace zorva::config {

// Builds the access-control data afresh on each call (the program keeps no copy of its own);
// start-up calls it once and hands the result to the framework. Ends the process when memory
// runs out.
fw::AccessControl access_control();

}  // namespace zorva::config
