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
    // The backend is handed over to the builder below, while ctl stays here as the test's hold on
    // it for setting the body that the loop runs.
    auto [backend, ctl] = fw::headless::make_backend();
    auto builder = fw::Builder::create();
    builder.plugin(fw::plugins::opener());
    builder.invoke_handler(zorva::invoke_handler);
    builder.backend(std::move(backend));
    auto app = builder.build(test::program_context());
    // A failed ASSERT returns from this helper only, which is why it returns void; the calling
    // test goes on, and its check of the handler's records fails if it expected a launch.
    ASSERT_TRUE(app) << app.error().message;
    fw::AppHandle handle = app->handle();
    // The key belongs to this builder, so it is stored anew for each app and before the loop
    // starts.
    test::key() = builder.invoke_key();
    // The init-capture turns the structured binding into an ordinary variable, since C++17 lambdas
    // cannot capture a binding itself. The handle and the body are captured by reference, which
    // holds because run() is called in this same function.
    ctl->set_body([&, ctl = ctl] { body(handle, *ctl); });
    (void)app->run();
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
    // Blanks, quotes, backslashes and shell characters are all here: if the URL were split at
    // blanks or passed through a shell, the record would hold several arguments or changed text.
    const char* urls[] = {
        "mailto:ke.toan@example.vn?subject=B%C3%A1o%20c%C3%A1o&body=a b",
        "tel:+84 28 3822 1234",
        "http://example.vn/a b",
        "https://erp.example.vn/hoa-don?id=7#top",
        "https://x/ --help",
        "https://x/$(touch pwned);`id`|cat >out &",
        "https://x/\"quoted\" 'single' \\back",
    };
    for (const char* url : urls) {
        with_opener([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
            auto a = test::ipc(ctl, "main", "plugin:opener|open_url", {{"url", url}});
            ASSERT_EQ(a.status, 200) << url << ": " << a.raw;
            EXPECT_TRUE(a.value.is_null());
        });
        // The records are read after the app's loop has ended, and each URL must give one run with
        // one argument, byte for byte the URL that was sent.
        EXPECT_EQ(handler.take(1), std::vector<Args>{{url}}) << url;
    }
}

TEST(Opener, UrlsOutsideTheScopeAreRefusedWithTheUrlNamed) {
    FakeHandler handler;
    struct Case {
        nlohmann::json args;
        std::string error;
    };
    const Case cases[] = {
        {{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
        {{{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
        {{{"url", "custom:thing"}}, "Not allowed to open url custom:thing"},
        {{{"url", "zorva-erp://open/1"}}, "Not allowed to open url zorva-erp://open/1"},
        {{{"url", "HTTPS://example.vn/"}}, "Not allowed to open url HTTPS://example.vn/"},
        {{{"url", " https://example.vn/"}}, "Not allowed to open url  https://example.vn/"},
        {{{"url", "--help"}}, "Not allowed to open url --help"},
        {{{"url", "file:///bin/sh"}, {"with", "firefox"}}, "Not allowed to open url file:///bin/sh with firefox"},
        // A NUL byte would cut the argument short: the handler would open another URL.
        {{{"url", std::string("https://a/\0 --x", 15)}}, "Not allowed to open url " + std::string("https://a/\0 --x", 15)},
    };
    // Every case gets a fresh app, but all share the one handler, so a launch by any of them would
    // show up in the records read at the end.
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
        // An allowed call at the end gives take() a record to wait for; waiting for nothing to
        // happen would prove little.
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
    // This scope is built by hand and passed straight to the plugin, so the result does not depend
    // on the program's own grants.
    fw::Scope scope;
    scope.allowed = {{{"url", "https://*"}}};
    scope.denied = {{{"url", "https://evil.example/*"}}};
    // A second plugin object is called directly through invoke(); with_opener only supplies a live
    // app and its main window.
    auto plugin = fw::plugins::opener();
    with_opener([&](fw::AppHandle app, fw::headless::HeadlessBackend&) {
        struct Case {
            const fw::Scope* scope;
            const char* url;
            bool opened;
        };
        // The first URL matches both the allowed and the denied pattern, and the denied one wins.
        // A null scope means that nothing is allowed, not that there is no limit.
        const Case cases[] = {
            {&scope, "https://evil.example/x", false},
            {&scope, "https://good.example/x", true},
            {nullptr, "https://good.example/y", false},
        };
        for (const Case& c : cases) {
            std::optional<fw::InvokeResponse> answer;
            // The responder writes into a local by reference, and the answer is checked right
            // after invoke() returns, so the plugin has to answer before it returns.
            auto responder = std::make_shared<fw::Responder>([&](fw::InvokeResponse r) { answer = std::move(r); });
            fw::Invoke call{"plugin:opener|open_url", {{"url", c.url}}, {}, false, *app.get_webview_window("main"),
                            app, responder, {}, {}, c.scope};
            // True means that the plugin knows the command; it is expected for refused URLs too,
            // and the outcome is in the answer alone.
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
