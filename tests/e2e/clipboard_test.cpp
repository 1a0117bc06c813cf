// The clipboard as the pages' scripts reach it: nothing is read without the user's action, while
// a copy from a click and the user's own copy and paste go through. The X clipboard is set and
// read with xclip, as another program would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.hpp"

using namespace std::chrono_literals;

namespace {

std::string clipboard_text() {
    std::string out;
    FILE* pipe = popen("xclip -o -selection clipboard 2>/dev/null", "r");
    if (!pipe) return out;
    char buf[256];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
}

// Another program that owns the clipboard with this text, until someone else copies.
class ClipboardOwner {
public:
    ClipboardOwner(const e2e::TempHome& home, const std::string& text) {
        std::string file = home.path() + "/clipboard.txt";
        std::ofstream(file) << text;
        m_xclip.emplace("/usr/bin/xclip", std::map<std::string, std::string>{},
                        std::vector<std::string>{"-quiet", "-selection", "clipboard", file});
        e2e::Display display;
        if (!display.wait_until([&] { return clipboard_text() == text; }, 10s))
            ADD_FAILURE() << "xclip does not serve the clipboard";
    }

private:
    std::optional<e2e::Program> m_xclip;
};

TEST(Clipboard, PagesReadItOnlyThroughTheUserWhileACopyOnAClickAndTheUsersPasteWork) {
    e2e::TempHome home;
    e2e::Display display;
    const std::string secret = "a-password-the-user-copied";
    ClipboardOwner owner(home, secret);
    auto env = home.env();
    env["WEBVIEW_LOG_CONSOLE"] = "1";
    e2e::Program program(ZORVA_PROGRAM_CLIPBOARD, env);
    auto windows = e2e::wait_for_program_windows(display, program);
    ASSERT_TRUE(windows) << program.stderr_text();
    ASSERT_TRUE(program.wait_for_stderr("E2E ready main", 20s)) << program.stderr_text();

    // At load, with no user action: the asynchronous read is refused, the paste command does
    // nothing.
    std::string err = program.stderr_text();
    EXPECT_NE(err.find("E2E read-text failed NotAllowedError"), std::string::npos) << err;
    EXPECT_NE(err.find("E2E exec-paste false \"\""), std::string::npos) << err;
    EXPECT_EQ(err.find(secret), std::string::npos) << err;

    // A click on the page's copy button writes the clipboard.
    std::this_thread::sleep_for(300ms);
    e2e::Geometry g = display.geometry(windows->main);
    display.click(g.x + 40, g.y + 40);
    ASSERT_TRUE(program.wait_for_stderr("E2E write-text ok", 10s)) << program.stderr_text();
    EXPECT_TRUE(display.wait_until([] { return clipboard_text() == "written-by-a-click"; }, 5s)) << clipboard_text();

    // The user pastes into the text field with the keyboard, and copies from it.
    ClipboardOwner next(home, "pasted-by-the-user");
    display.click(g.x + static_cast<int>(g.width) - 40, g.y + 40);
    ASSERT_EQ(std::system("xdotool sleep 0.2 key ctrl+v"), 0);
    ASSERT_TRUE(program.wait_for_stderr("E2E pasted \"pasted-by-the-user\"", 10s)) << program.stderr_text();
    ASSERT_EQ(std::system("xdotool type --delay 20 ' and typed' && xdotool key ctrl+a ctrl+c"), 0);
    EXPECT_TRUE(display.wait_until([] { return clipboard_text() == "pasted-by-the-user and typed"; }, 5s))
        << clipboard_text();
}

}  // namespace
