// What a hostile or careless page can do to the program, in the real engine: the probe program
// runs the scenario the test names in both windows and reports on its console.
#include <gtest/gtest.h>
#include <sys/stat.h>

#ifdef ZORVA_PROGRAM_PROBE

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "fake_opener.hpp"
#include "harness.hpp"
#include "http_server.hpp"

using namespace std::chrono_literals;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// The probe program in a fresh home, running one scenario, started with the usual file-mode mask
// of a desktop session.
class Probe {
public:
    explicit Probe(const std::string& scenario, std::map<std::string, std::string> extra = {}) {
        auto env = m_home.env();
        env["WEBVIEW_LOG_CONSOLE"] = "1";
        env["E2E_SCENARIO"] = scenario;
        for (auto& [k, v] : extra) env[k] = v;
        mode_t before = umask(022);
        m_program.emplace(ZORVA_PROGRAM_PROBE, env);
        umask(before);
    }

    const e2e::TempHome& home() const { return m_home; }
    e2e::Program& program() { return *m_program; }
    std::string log() const { return m_program->stderr_text(); }
    std::map<std::string, std::string> found() const { return e2e::console_values(log()); }
    // Waits until the pages reported `name` (with a value that passes `accept`).
    bool wait_for(const std::string& name, std::chrono::milliseconds timeout = 30s,
                  const std::function<bool(const std::string&)>& accept = {}) const {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            auto values = found();
            if (auto it = values.find(name); it != values.end() && (!accept || accept(it->second))) return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

private:
    e2e::TempHome m_home;
    std::optional<e2e::Program> m_program;
};

TEST(HostilePage, DeeplyNestedJsonIsRefusedAndTheProgramStaysUp) {
    Probe probe("deep");
    ASSERT_TRUE(probe.wait_for("toast.over")) << probe.log();
    ASSERT_TRUE(probe.wait_for("main.after-heard", 20s)) << probe.log();
    auto found = probe.found();
    EXPECT_EQ(found["toast.deep"],
              "rejected invalid arguments for command plugin:event|emit: JSON nested deeper than 128 levels");
    // The deepest payload that passes reaches the other window whole.
    EXPECT_EQ(found["toast.edge"], "resolved null");
    EXPECT_EQ(found["main.edge-heard"], "127");
    EXPECT_EQ(found["toast.over"],
              "rejected invalid arguments for command plugin:event|emit: JSON nested deeper than 128 levels");
    EXPECT_TRUE(probe.program().running()) << probe.log();
}

TEST(HostilePage, RawBytesAndFilesKeepTheirContentType) {
    Probe probe("raw");
    ASSERT_TRUE(probe.wait_for("main.done")) << probe.log();
    const std::map<std::string, std::string> expected = {
        {"main.bytes", "ArrayBuffer 256 ordered"},
        {"main.bytes-type", "application/octet-stream"},
        {"main.json", "\"raw\" application/json"},
        {"main.asset-type", "text/javascript"},
        {"main.page-type", "text/html"},
        {"main.page-csp", "present"},
        {"main.done", "1"},
    };
    EXPECT_EQ(probe.found(), expected) << probe.log();
}

TEST(HostilePage, EveryWayOutStaysOnThePageAndWebAddressesReachTheOpener) {
    e2e::TempHome scratch;
    e2e::FakeOpener opener(scratch.path());
    std::map<std::string, std::string> env;
    opener.add_to(env);
    Probe probe("navigate", env);
    e2e::Display display;
    auto windows = e2e::wait_for_program_windows(display, probe.program());
    ASSERT_TRUE(windows) << probe.log();
    ASSERT_TRUE(probe.wait_for("main.click-me")) << probe.log();
    auto g = display.geometry(windows->main);
    display.click(g.x + static_cast<int>(g.width) / 2, g.y + static_cast<int>(g.height) / 2);
    ASSERT_TRUE(probe.wait_for("main.done", 20s)) << probe.log();
    ASSERT_TRUE(probe.wait_for("toast.location", 10s)) << probe.log();

    const std::map<std::string, std::string> expected = {
        {"main.link", "stayed"},   {"main.location", "stayed"}, {"main.mailto", "stayed"},
        {"main.file", "stayed"},   {"main.custom", "stayed"},   {"main.data", "stayed"},
        {"main.frame", "loaded"},  {"main.click-me", "1"},      {"main.popup", "stayed"},
        {"main.done", "1"},        {"toast.location", "stayed"},
    };
    EXPECT_EQ(probe.found(), expected) << probe.log();

    // Web and mail addresses of the main window went to the handler, nothing else; the toast
    // window may not use the opener.
    const std::set<std::string> opened = {"https://example.vn/link?a=1\0"s, "https://example.vn/location\0"s,
                                          "mailto:ke.toan@example.vn\0"s, "https://example.vn/popup\0"s};
    ASSERT_TRUE(display.wait_until([&] { return opener.records().size() >= opened.size(); }, 10s)) << probe.log();
    std::this_thread::sleep_for(500ms);  // room for a stray extra call to show
    EXPECT_EQ(opener.records(), opened);
    // The handler runs with the mask the program was started with, not the program's own.
    EXPECT_EQ(opener.masks(), std::set<std::string>{"0022"});
    const std::string log = probe.log();
    for (const char* refused : {"Not allowed to navigate to zorva-erp://open/1",
                                "Command plugin:opener|open_url not allowed by ACL"})
        EXPECT_NE(log.find(refused), std::string::npos) << refused << "\n" << log;
    EXPECT_TRUE(probe.program().running());
}

// The page of another origin hooks what the bridge would use and offers a bridge of its own.
const char* kRemotePage = R"(<!doctype html><meta charset="utf-8"><title>remote</title><script>
console.log('E2E remote.shell ' + typeof window.__SHELL__);
console.log('E2E remote.bridge ' + typeof window.__SHELL_IPC__);
const get = Map.prototype.get;
Map.prototype.get = function (key) {
  if (key === 'probe-tick') console.log('E2E remote.heard through-hook');
  return get.call(this, key);
};
if (!window.__SHELL_IPC__) {
  window.__SHELL_IPC__ = { event: (name) => console.log('E2E remote.heard ' + name), channel() {} };
}
fetch('ipc://localhost/device_name', { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } })
  .then((r) => console.log('E2E remote.ipc ' + r.status), () => console.log('E2E remote.ipc refused'));
console.log('E2E remote.loaded 1');
</script>)";

TEST(HostilePage, APageOfAnotherOriginGetsNoScriptOfOursAndHearsNoEvent) {
    e2e::PageServer server(47322, kRemotePage);
    ASSERT_TRUE(server.listening());
    Probe probe("remote");
    ASSERT_TRUE(probe.wait_for("main.heard")) << probe.log();
    ASSERT_TRUE(probe.wait_for("remote.loaded", 20s)) << probe.log();
    // Events keep coming for a while after the page loaded.
    const auto ticks = [](const std::string& value) { return value.empty() ? 0 : std::stoi(value); };
    const int then = ticks(probe.found()["toast.ticks"]);
    ASSERT_TRUE(probe.wait_for("toast.ticks", 20s, [&](const std::string& v) { return ticks(v) >= then + 20; }))
        << probe.log();

    auto found = probe.found();
    EXPECT_EQ(found["remote.shell"], "undefined");
    EXPECT_EQ(found["remote.bridge"], "undefined");
    EXPECT_EQ(found.count("remote.heard"), 0u) << found["remote.heard"];
    // Without the key no request of the page passes.
    EXPECT_TRUE(found["remote.ipc"] == "403" || found["remote.ipc"] == "refused") << found["remote.ipc"];
    EXPECT_TRUE(probe.program().running());
}

// Every folder and file under the user's folders, with its mode.
std::map<std::string, mode_t> created_under(const std::string& home) {
    std::map<std::string, mode_t> out;
    for (const char* folder : {".config", ".local/share", ".cache"}) {
        const fs::path root = fs::path(home) / folder;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            struct stat st {};
            if (lstat(e.path().c_str(), &st) == 0) out[e.path().string().substr(home.size())] = st.st_mode;
        }
    }
    return out;
}

TEST(PrivateFiles, WhatTheProgramAndItsEngineWriteIsTheUsersAlone) {
    Probe probe("storage");
    ASSERT_TRUE(probe.wait_for("main.storage")) << probe.log();
    ASSERT_EQ(probe.found()["main.storage"], "done") << probe.log();
    const std::string webview = "/.local/share/vn.zorvatech.erp/webview";
    // The engine writes its stores in the background: wait until the cookie, local-storage and
    // database files are on disk.
    auto engine_stores = [&] {
        std::set<std::string> kinds;
        for (const auto& [path, mode] : created_under(probe.home().path()))
            for (const char* kind : {"/cookies.sqlite", "/localstorage/", "/indexeddb/"})
                if (path.starts_with(webview) && path.find(kind) != std::string::npos && S_ISREG(mode)) kinds.insert(kind);
        return kinds.size();
    };
    e2e::Display display;
    ASSERT_TRUE(display.wait_until([&] { return engine_stores() == 3; }, 20s)) << probe.log();
    probe.program().signal(SIGTERM);
    ASSERT_EQ(probe.program().wait(20s), std::optional<int>(0)) << probe.log();

    auto created = created_under(probe.home().path());
    for (const auto& [path, mode] : created) {
        if (S_ISDIR(mode)) EXPECT_EQ(mode & 07777, 0700u) << path;
        else if (S_ISREG(mode)) EXPECT_EQ(mode & 07777, 0600u) << path;
        else ADD_FAILURE() << path << " is neither a folder nor a file";
    }
}

}  // namespace

#endif  // ZORVA_PROGRAM_PROBE
