// The opener through the IPC road: the program's grants and the opener's URL scope decide, and a
// fake system handler (a script named xdg-open first on PATH) records what it was handed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "framework/core/acl.hpp"
#include "framework/core/invoke.hpp"
#include "framework/plugins/plugins.hpp"
#include "unit/shell/test_app.hpp"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Builds the program's app with the opener registered, then runs body on the loop thread.
void with_opener(const std::function<void(fw::AppHandle, fw::headless::HeadlessBackend&)>& body) {
    test::with_plugin(fw::plugins::opener(), body);
}

// A folder put first on PATH holding an xdg-open that writes its arguments, each followed by a
// NUL byte, to a record file of its own; PATH is restored at the end.
class FakeHandler {
public:
    // With install set to false no script is written and PATH is reduced to the empty bin folder,
    // so even an xdg-open installed on the machine cannot be found.
    explicit FakeHandler(bool install = true) {
        std::string templ = testing::TempDir() + "opener-XXXXXX";
        // mkdtemp replaces the X's inside the buffer it is given, so the template has to be a
        // writable string of its own and not a literal.
        m_dir = mkdtemp(templ.data());
        fs::create_directories(m_dir / "bin");
        fs::create_directories(records());
        if (install) {
            const fs::path script = m_dir / "bin" / "xdg-open";
            // `$$` is the shell's process id and gives each run a file of its own. The record is
            // written as .tmp and renamed to .rec only when complete, so a reader that polls the
            // folder never picks up half a record. The NUL after each argument keeps blanks, line
            // breaks and empty arguments apart. The temporary stream is closed at the end of this
            // statement, before the script can be started.
            std::ofstream(script) << "#!/bin/sh\n"
                                     "out=\"$OPENER_RECORDS/$$\"\n"
                                     "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
                                     "mv \"$out.tmp\" \"$out.rec\"\n";
            // Without the execute bit the script could not be started as a program.
            fs::permissions(script, fs::perms::owner_all);
        }
        const char* path = getenv("PATH");
        m_saved_path = path ? path : "";
        // The fake folder comes first so that it wins over a real xdg-open. The old PATH must
        // still follow when the script is installed, because the script calls mv by its bare name.
        std::string new_path = (m_dir / "bin").string();
        if (install) new_path += ":" + m_saved_path;
        setenv("PATH", new_path.c_str(), 1);
        // The script finds the records folder through the environment it inherits, so this must be
        // set before anything is opened.
        setenv("OPENER_RECORDS", records().c_str(), 1);
    }
    ~FakeHandler() {
        setenv("PATH", m_saved_path.c_str(), 1);
        unsetenv("OPENER_RECORDS");
        fs::remove_all(m_dir);
    }

    // Waits until the handler ran `count` times in all, then hands back and clears the records.
    std::vector<Args> take(std::size_t count) {
        // The handler is a process of its own and may finish after the call was answered, so the
        // folder is polled every 10 ms. After 60 seconds whatever is there is returned, so a
        // missing launch shows as a failed comparison and not as a hang. Records beyond `count`
        // that are present by then are returned too.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (record_files().size() < count && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<Args> out;
        for (const auto& file : record_files()) {
            std::ifstream in(file, std::ios::binary);
            Args args;
            // Every argument ends with a NUL, so the bytes "a\0\0" read back as "a" and an empty
            // string, and no extra empty argument appears at the end of the file.
            for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
            out.push_back(args);
            // Removing what was read lets the next take() count from zero, so one handler can
            // serve a whole loop of cases.
            fs::remove(file);
        }
        return out;
    }

private:
    fs::path records() const { return m_dir / "records"; }
    // Only finished records count; a .tmp file still being written is passed over. The directory
    // gives its entries in no fixed order, so a caller expecting more than one record has to sort
    // them.
    std::vector<fs::path> record_files() const {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(records()))
            if (e.path().extension() == ".rec") files.push_back(e.path());
        return files;
    }

    fs::path m_dir;
    std::string m_saved_path;
};

TEST(Opener, UrlsInTheScopeReachTheHandlerAsExactlyOneArgument) {
    FakeHandler handler;
    struct Case {
        const char* given;
        const char* handed;  // the URL as parsed and written out again
    };
    const Case cases[] = {
        {"mailto:ke.toan@example.vn?subject=B%C3%A1o%20c%C3%A1o&body=a%20b", nullptr},
        {"tel:+842838221234", nullptr},
        {"http://example.vn/a%20b", nullptr},
        {"https://erp.example.vn/hoa-don?id=7#top", nullptr},
        {"https://x/--help", nullptr},
        {"https://x/$(touch%20pwned);%60id%60|cat%3Eout&", nullptr},
        {"https://x/'single';a=b*", nullptr},
        // An upper-case scheme names the same scheme, and host names are read without case.
        {"HTTPS://Example.VN/Hoa-Don", "https://example.vn/Hoa-Don"},
        {"Mailto:ke.toan@example.vn", "mailto:ke.toan@example.vn"},
        {"TEL:+842838221234", "tel:+842838221234"},
    };
    for (const Case& c : cases) {
        with_opener([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
            auto a = test::ipc(ctl, "main", "plugin:opener|open_url", {{"url", c.given}});
            ASSERT_EQ(a.status, 200) << c.given << ": " << a.raw;
            EXPECT_TRUE(a.value.is_null());
        });
        EXPECT_EQ(handler.take(1), std::vector<Args>{{c.handed ? c.handed : c.given}}) << c.given;
    }
}

TEST(Opener, UrlsOutsideTheScopeAreRefusedWithTheUrlNamed) {
    FakeHandler handler;
    struct Case {
        nlohmann::json args;
        std::string error;
    };
    auto refused = [](const std::string& url) { return Case{{{"url", url}}, "Not allowed to open url " + url}; };
    const Case cases[] = {
        // Web addresses that only look like one: no host, a blank or a control character in or
        // around them (which a text match of "http://*" would let through), no "//" at all.
        refused("http://"),
        refused("https://"),
        refused("http:///etc/passwd"),
        refused("http:example.vn"),
        refused("https:"),
        refused("https://example.vn/ "),
        refused(" https://example.vn/"),
        refused("https://example.vn/a\nb"),
        refused("https://example.vn/a\r\nLocation: x"),
        refused("https://example.vn/\tx"),
        refused("https://exa mple.vn/"),
        refused("https://example.vn/\x7f"),
        refused("https://example.vn/\u0085"),  // NEXT LINE, a control character
        refused("https://example.vn/\u00a0"),  // NO-BREAK SPACE
        refused("https://example.vn/\u2028"),
        refused("https://example.vn/\u3000"),
        // A NUL byte would cut the argument short: the handler would open another URL.
        refused(std::string("https://a/\0 --x", 15)),
        // What does not parse as a URL.
        refused("https://example.vn:99999/"),
        refused("--help"),
        refused("mailto"),
        refused(""),
        // Schemes outside the scope.
        refused("file:///etc/passwd"),
        refused("FILE:///etc/passwd"),
        refused("javascript:alert(1)"),
        refused("custom:thing"),
        refused("zorva-erp://open/1"),
        {{{"url", "file:///bin/sh"}, {"with", "firefox"}}, "Not allowed to open url file:///bin/sh with firefox"},
    };
    for (const Case& c : cases) {
        with_opener([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
            auto a = test::ipc(ctl, "main", "plugin:opener|open_url", c.args);
            EXPECT_EQ(a.status, 400) << c.args.dump();
            EXPECT_EQ(a.value, c.error) << c.args.dump();
        });
    }
    // A URL in the scope with a program named is not run by that program, nor by the handler.
    with_opener([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        auto a = test::ipc(ctl, "main", "plugin:opener|open_url", {{"url", "https://x/"}, {"with", "sh"}});
        EXPECT_EQ(a.status, 400);
        EXPECT_EQ(a.value, "opening a url with a named program is not supported: sh");
        EXPECT_EQ(test::ipc(ctl, "main", "plugin:opener|open_url", {{"url", "tel:1"}}).status, 200);
    });
    // Only the last, allowed call reached the handler.
    EXPECT_EQ(handler.take(1), std::vector<Args>{{"tel:1"}});
}

TEST(Opener, OnlyTheMainWindowMayOpenAndNoWindowMayOpenPaths) {
    FakeHandler handler;
    with_opener([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        struct Case {
            const char* label;
            const char* command;
            nlohmann::json args;
        };
        // These calls end with 403, before the URL scope has a say, whereas a URL outside the
        // scope gives 400. Opening a path is refused to the main window too, not only to the
        // toast.
        const Case cases[] = {
            {"toast", "plugin:opener|open_url", {{"url", "https://example.vn/"}}},
            {"toast", "plugin:opener|reveal_item_in_dir", {{"paths", {"/tmp/x"}}}},
            {"main", "plugin:opener|open_path", {{"path", "/etc/passwd"}}},
            {"toast", "plugin:opener|open_path", {{"path", "/etc/passwd"}}},
        };
        for (const Case& c : cases) {
            auto a = test::ipc(ctl, c.label, c.command, c.args);
            EXPECT_EQ(a.status, 403) << c.label << " " << c.command;
            EXPECT_EQ(a.value, test::not_allowed(c.command)) << c.label << " " << c.command;
        }
        // The main window and an https URL would pass on their own; the origin given as the last
        // argument is what turns the answer into 403.
        auto remote = test::ipc(ctl, "main", "plugin:opener|open_url", {{"url", "https://example.vn/"}}, std::nullopt,
                                "https://example.vn");
        EXPECT_EQ(remote.status, 403);
        // The same window is still served without that origin, and its record shows that none of
        // the refused calls left one before it.
        EXPECT_EQ(test::ipc(ctl, "main", "plugin:opener|open_url", {{"url", "mailto:a@b.vn"}}).status, 200);
    });
    EXPECT_EQ(handler.take(1), std::vector<Args>{{"mailto:a@b.vn"}});
}

TEST(Opener, RevealOpensEachContainingFolderOnce) {
    FakeHandler handler;
    with_opener([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        // Three paths make two launches: a.pdf and b.pdf share a folder, which is opened once, and
        // the item /x lies in the root, so "/" is opened.
        auto a = test::ipc(ctl, "main", "plugin:opener|reveal_item_in_dir",
                           {{"paths", {"/tmp/Hóa đơn/a.pdf", "/tmp/Hóa đơn/b.pdf", "/x"}}});
        ASSERT_EQ(a.status, 200) << a.raw;
        // The list must be an array, must not be empty and must hold absolute paths as text. An
        // empty array, a relative path, a bare string and a number each break one of these rules.
        for (const nlohmann::json& bad : {nlohmann::json::array(), nlohmann::json({"relative/a.pdf"}),
                                          nlohmann::json("/tmp/a.pdf"), nlohmann::json({1})}) {
            auto r = test::ipc(ctl, "main", "plugin:opener|reveal_item_in_dir", {{"paths", bad}});
            EXPECT_EQ(r.status, 400) << bad.dump();
        }
    });
    auto records = handler.take(2);
    // The two handlers run as separate processes and can finish in either order, so the records
    // are sorted before they are compared.
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, (std::vector<Args>{{"/"}, {"/tmp/Hóa đơn"}}));
}

TEST(Opener, AHandlerThatCannotStartIsAnErrorAnswer) {
    FakeHandler handler(/*install=*/false);  // PATH holds only an empty folder
    with_opener([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        auto a = test::ipc(ctl, "main", "plugin:opener|open_url", {{"url", "https://example.vn/"}});
        EXPECT_EQ(a.status, 400);
        // The text after the colon is the system's message for ENOENT: the failed start has to
        // come back to the page as an answer, not be lost in a child process.
        EXPECT_EQ(a.value, "failed to run xdg-open: No such file or directory");
    });
}

TEST(Opener, DeniedPatternsWinAndNoScopeAllowsNothing) {
    FakeHandler handler;
    fw::Scope scope;
    scope.allowed = {{{"url", "https://*"}}};
    scope.denied = {{{"url", "https://evil.example/*"}}};
    auto plugin = fw::plugins::opener();
    with_opener([&](fw::AppHandle app, fw::headless::HeadlessBackend&) {
        struct Case {
            const fw::Scope* scope;
            const char* url;
            bool opened;
        };
        const Case cases[] = {
            {&scope, "https://evil.example/x", false},
            // The patterns see the URL as written out again, with its scheme and host in lower case.
            {&scope, "HTTPS://EVIL.example/x", false},
            {&scope, "https://good.example/x", true},
            {nullptr, "https://good.example/y", false},
        };
        for (const Case& c : cases) {
            std::optional<fw::InvokeResponse> answer;
            auto responder = std::make_shared<fw::Responder>([&](fw::InvokeResponse r) { answer = std::move(r); });
            fw::Invoke call{"plugin:opener|open_url", {{"url", c.url}}, {}, false, *app.get_webview_window("main"),
                            app, responder, {}, {}, c.scope};
            ASSERT_TRUE(plugin->invoke(call));
            ASSERT_TRUE(answer);
            if (c.opened) {
                EXPECT_EQ(answer->kind, fw::InvokeResponse::Kind::Json) << c.url << ": " << answer->error;
            } else {
                EXPECT_EQ(answer->error, std::string("Not allowed to open url ") + c.url);
            }
        }
    });
    EXPECT_EQ(handler.take(1), std::vector<Args>{{"https://good.example/x"}});
}

TEST(Opener, WhatAWindowDoesNotFollowGoesToTheOpenerUnderItsRules) {
    FakeHandler handler;
    with_opener([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        struct Case {
            const char* label;
            std::string url;
            bool new_window;
            bool followed;
            std::string said;  // on standard error
        };
        const auto refused = [](const std::string& url) { return "Not allowed to navigate to " + url + "\n"; };
        const Case cases[] = {
            // The own pages, and the documents a page makes for its frames.
            {"main", "app://localhost/index.html", false, true, ""},
            {"toast", "app://localhost/index.html?view=toast#x", false, true, ""},
            {"main", "about:blank", false, true, ""},
            {"main", "about:srcdoc", false, true, ""},
            {"main", "blob:app://localhost/8f2c1e0a-7d4b-4c55-9f1e-2b6a0c9d3e71", false, true, ""},
            // No new window opens, not even for an own page.
            {"main", "app://localhost/index.html", true, false, refused("app://localhost/index.html")},
            {"main", "about:blank", true, false, refused("about:blank")},
            // Web and mail addresses go to the system's handler, in either way.
            {"main", "https://example.vn/a", false, false, ""},
            {"main", "https://example.vn/b", true, false, ""},
            {"main", "mailto:ke.toan@example.vn", false, false, ""},
            // The opener's scope and its refusal apply, and only a window that may call it uses it.
            {"main", "https://example.vn/a b", false, false, "Not allowed to open url https://example.vn/a b\n"},
            {"toast", "https://example.vn/t", false, false, "Command plugin:opener|open_url not allowed by ACL\n"},
            // Everything else stays out.
            {"main", "app://localhost:8080/index.html", false, false, refused("app://localhost:8080/index.html")},
            {"main", "app://example.vn/index.html", false, false, refused("app://example.vn/index.html")},
            {"main", "blob:https://example.vn/8f2c1e0a", false, false, refused("blob:https://example.vn/8f2c1e0a")},
            {"main", "file:///etc/passwd", false, false, refused("file:///etc/passwd")},
            {"main", "data:text/html,<p>x</p>", false, false, refused("data:text/html,<p>x</p>")},
            {"main", "zorva-erp://open/1", false, false, refused("zorva-erp://open/1")},
            {"main", "", true, false, refused("")},
        };
        for (const Case& c : cases) {
            testing::internal::CaptureStderr();
            bool followed = ctl.window(c.label)->navigate({c.url, c.new_window});
            std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(followed, c.followed) << c.label << " " << c.url;
            EXPECT_EQ(said, c.said) << c.label << " " << c.url;
        }
    });
    auto records = handler.take(3);
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, (std::vector<Args>{{"https://example.vn/a"}, {"https://example.vn/b"}, {"mailto:ke.toan@example.vn"}}));
}

TEST(Opener, InjectsTheLinkClickScript) {
    auto scripts = fw::plugins::opener()->init_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    // The script is searched as text and not run. The quotes are part of the search, so 'https:'
    // cannot stand in for 'http:'.
    for (const char* part : {"'plugin:opener|open_url'", "'_blank'", "'http:'", "'https:'", "'mailto:'", "'tel:'",
                             "composedPath", "preventDefault", "window.__SHELL__.invoke"})
        EXPECT_NE(scripts[0].find(part), std::string::npos) << part;
}

}  // namespace
