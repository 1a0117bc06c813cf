// A table of a module's commands asked through the pages' IPC road and the answers they must get.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "unit/shell/test_app.hpp"

namespace test {

struct CommandCase {
    const char* label;    // the calling window
    const char* command;  // within the module
    nlohmann::json args;  // null for none
    int status;
    nlohmann::json value;
};

inline void expect_answers(fw::headless::HeadlessBackend& ctl, const std::string& module,
                           std::span<const CommandCase> cases) {
    for (const CommandCase& c : cases) {
        auto a = ipc(ctl, c.label, "plugin:" + module + "|" + c.command,
                     c.args.is_null() ? nlohmann::json::object() : c.args);
        EXPECT_EQ(a.status, c.status) << c.label << " " << c.command << " " << a.raw;
        EXPECT_EQ(a.value, c.value) << c.label << " " << c.command;
    }
}

}  // namespace test
