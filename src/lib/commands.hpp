// The program's own commands and their dispatcher.
#pragma once

#include "../../framework/core/invoke.hpp"

namespace zorva {

// Answers the call when it names one of the program's commands; false otherwise.
bool invoke_handler(fw::Invoke& call);

}  // namespace zorva
