// A second start of the program, handed over to the running instance.
#pragma once

#include <string>
#include <vector>

#include "../../framework/core/app.hpp"

namespace zorva {

// Shows the main window and forwards the first argument that begins "zorva-erp://" as the
// event "deep-link-url".
void on_second_instance(const fw::AppHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace zorva
