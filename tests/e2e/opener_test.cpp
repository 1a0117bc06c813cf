// The link-click script in the real engine: which clicks reach the system's handler (a fake
// xdg-open first on PATH that records its argument) and which stay with the page.
#include <gtest/gtest.h>
#include <stdlib.h>

#ifdef ZORVA_PROGRAM_OPENER

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "harness.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// "E2E opener.<case> <prevented|default>" lines of the page's console.
std::map<std::string, std::string> outcomes(const std::string& log) {
    // The case name is the key, so a case logged twice keeps its last outcome.
    std::map<std::string, std::string> out;
    static const std::regex line(R"(console\.log: E2E opener\.(\S+) (\S+))");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) out[(*it)[1]] = (*it)[2];
    return out;
}

std::set<std::string> records(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".rec") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        out.insert(all);
    }
    return out;
}

TEST(OpenerInTheEngine, LinkClicksForAnotherWindowGoToTheSystemHandler) {
    e2e::TempHome home;
    const fs::path bin = fs::path(home.path()) / "fake-bin";
    const fs::path recs = fs::path(home.path()) / "opened";
    fs::create_directories(bin);
    fs::create_directories(recs);
    // Each run writes to a file named after its own shell's process id, so calls do not mix. A
    // zero byte ends every argument, which makes the argument count visible: one argument "a"
    // gives "a\0", two give "a\0b\0". The final mv renames within one directory, so a .rec file
    // appears complete.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\n"
                                       "out=\"$OPENER_RECORDS/$$\"\n"
                                       "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
                                       "mv \"$out.tmp\" \"$out.rec\"\n";
    // Without the execute bit the search through PATH would pass over this script.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);

    e2e::Display display;
    auto env = home.env();
    env["WEBVIEW_LOG_CONSOLE"] = "1";
    // The rest of PATH stays because the script itself needs mv.
    env["PATH"] = bin.string() + ":" + getenv("PATH");
    env["OPENER_RECORDS"] = recs.string();
    e2e::Program program(ZORVA_PROGRAM_OPENER, env);
    ASSERT_TRUE(program.wait_for_stderr("E2E opener.done", 30s)) << program.stderr_text();

    // The whole map is compared, so a missing case or an unexpected one fails too.
    const std::map<std::string, std::string> expected = {
        {"blank", "prevented"},     {"blank_alt", "default"},   {"blank_meta", "default"},
        {"blank_middle", "default"}, {"blank_file", "default"},  {"blank_js", "default"},
        {"blank_custom", "default"}, {"self", "default"},        {"mail_ctrl", "prevented"},
        {"tel_shift", "prevented"}, {"nested", "prevented"},    {"shadow", "prevented"},
        {"handled", "prevented"},   {"no_href", "default"},     {"by_base", "prevented"},
        {"after_base", "default"},  {"done", "default"},
    };
    EXPECT_EQ(outcomes(program.stderr_text()), expected) << program.stderr_text();

    // What reached the handler: the prevented clicks, less the one the page handled itself.

    using namespace std::string_literals;
    // The s suffix keeps the closing zero byte, which conversion from a plain C string would drop.
    const std::set<std::string> opened = {
        "https://example.vn/blank?x=1\0"s, "mailto:ke.toan@example.vn\0"s, "tel:+842838221234\0"s,
        "https://example.vn/nested\0"s,    "https://example.vn/shadow\0"s, "https://example.vn/base\0"s,
    };
    // With >= an unexpected extra record also ends the wait, and the comparison below then prints
    // it.
    ASSERT_TRUE(display.wait_until([&] { return records(recs).size() >= opened.size(); }, 20s))
        << program.stderr_text();
    std::this_thread::sleep_for(500ms);  // room for a stray extra call to show
    EXPECT_EQ(records(recs), opened);
    EXPECT_TRUE(program.running());
}

}  // namespace

#endif  // ZORVA_PROGRAM_OPENER
