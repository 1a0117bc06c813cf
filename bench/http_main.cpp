// HTTP through the http plugin from a page in the real engine, against libcurl's own transfer of
// the same responses from the same local HTTPS server (the floor, measured in this run before
// and after the page's), and the program's peak memory while a 100 MiB body streams through.
// Runs inside tests/e2e/private-net.sh under a display: scripts/bench does both.
#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench/support.hpp"
#include "framework/core/plugin.hpp"
#include "framework/plugins/http_client.hpp"
#include "src/lib/run.hpp"

// Passed to the spawn call below so that the Python server inherits this process's environment.
extern char** environ;

namespace {

constexpr const char* kErp = "https://erp.zorvatech.vn";
constexpr int kSmallCount = 500;
constexpr int kLargeCount = 10;
constexpr double kMiB = 1024.0 * 1024.0;

// The local HTTPS server of the end-to-end tests, until destroyed.
class Server {
public:
    // Starts the server with its standard error connected to a pipe and blocks until the word
    // "ready" arrives there. If the pipe or the spawn fails, or the child exits early, ready()
    // stays false and main() gives up.
    Server() {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char python[] = "python3";
        char script[] = HTTP_BENCH_SERVER;
        char* argv[] = {python, script, nullptr};
        // After a failed spawn the pid's content is unspecified; -1 makes stop() do nothing.
        if (posix_spawnp(&m_pid, "python3", &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must close its own write end, otherwise read() would never report the end of
        // the stream when the child dies before saying "ready".
        close(out[1]);
        std::string seen;
        char buffer[256];
        ssize_t n;
        // The text is accumulated because one read may end in the middle of the word, for example
        // "rea" and then "dy".
        while (seen.find("ready") == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0)
            seen.append(buffer, static_cast<size_t>(n));
        close(out[0]);
        m_ready = seen.find("ready") != std::string::npos;
    }
    ~Server() { stop(); }
    // The program ends without returning here: the server is stopped by hand.
    void stop() {
        // Makes a second call harmless, as when the destructor follows a stop by hand. It also
        // keeps 0 and -1 away from kill(), which would signal the whole process group or every
        // process it may reach.
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        // Reaps the child, so it does not stay behind as a zombie.
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    bool ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

// libcurl treats a return value other than the number of bytes handed over as a write error and
// aborts the transfer, so the full count is returned though nothing is stored.
size_t count_bytes(char*, size_t size, size_t n, void* total) {
    *static_cast<size_t*>(total) += size * n;
    return size * n;
}

// libcurl's own transfers: one handle, kept-alive connection, bodies counted and dropped.
struct Floor {
    // Mean milliseconds per request: small for the 1 KiB bodies, large for the 10 MiB ones.
    double small_ms = 0;
    double large_ms = 0;
};
Floor curl_floor() {
    CURL* easy = curl_easy_init();
    size_t total = 0;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &count_bytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &total);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    // Returns the mean time of n transfers of one URL. The untimed first transfer opens the
    // connection, so the TCP and TLS handshakes stay out of the mean as long as the connection is
    // kept alive.
    auto timed = [&](const std::string& url, int n) {
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        (void)curl_easy_perform(easy);  // warm
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) (void)curl_easy_perform(easy);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / n;
    };
    Floor f;
    f.small_ms = timed(std::string(kErp) + "/bytes/1024", kSmallCount);
    f.large_ms = timed(std::string(kErp) + "/bytes/10485760", kLargeCount);
    curl_easy_cleanup(easy);
    return f;
}

// The transport alone: "__bytes__" answers as many bytes as its body names, before the key
// check, the access check and any plugin.
bool raw_bytes(const std::string&, const fw::IpcRequest& request, const std::function<void(fw::HttpResponse)>& respond) {
    // False passes any other command on to the framework's own handler.
    if (request.command != "__bytes__") return false;
    // The body is a decimal count: "1024" is answered with 1024 letters x.
    respond(fw::HttpResponse{200, "application/octet-stream", {}, std::string(std::stoul(request.body), 'x')});
    return true;
}

// Reads one field of the kernel's status file, which gives sizes in kB: "VmRSS:    2048 kB"
// becomes 2048 * 1024 = 2097152 bytes. std::stol skips the blanks after the colon and stops before
// the unit. A field that is not there gives -1.
long status_bytes(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(std::string(field) + ":")) return std::stol(line.substr(std::strlen(field) + 1)) * 1024;
    return -1;
}

// Hears the page: reads the memory at each phase's start and end, then prints the figures
// against the floor measured again now, and ends the program.
class BenchPlugin final : public fw::Plugin {
public:
    // The server is not owned; it must outlive the plugin, which holds because main() makes it
    // static.
    BenchPlugin(Floor before, Server* server) : m_before(before), m_server(server) {}
    std::string name() const override { return "http-bench"; }

    // Conducts the exchange with the page: "ready" is answered with the request counts and the
    // chunk size, every other phase with "bench-go" once its memory figure has been taken. The
    // final "bench-result" event leads to report().
    fw::Result<void> initialize(const fw::AppHandle& app, const nlohmann::json&) override {
        app.listen("bench-phase", [this, app](const fw::Event& e) {
            const std::string phase = e.payload.is_string() ? e.payload.get<std::string>() : "";
            if (phase == "ready") {
                (void)app.emit("bench-config", {{"small", kSmallCount}, {"large", kLargeCount}, {"chunk", chunk_size()}});
                return;
            }
            if (phase.ends_with(":start")) {
                // Cuts the six characters of ":start", so "plugin:start" is stored under "plugin";
                // the ":end" branch cuts four and reaches the same key.
                m_idle[phase.substr(0, phase.size() - 6)] = status_bytes("VmRSS");
                // Writing 5 resets the kernel's peak mark (VmHWM) to the current resident size.
                // Without it the peak read at the end could stem from an earlier phase. The
                // temporary stream is flushed and closed within this statement, before "bench-go"
                // goes out.
                std::ofstream("/proc/self/clear_refs") << "5";
            } else if (phase.ends_with(":end")) {
                m_peak[phase.substr(0, phase.size() - 4)] = status_bytes("VmHWM");
            }
            (void)app.emit("bench-go", nullptr);
        });
        app.listen("bench-result", [this, app](const fw::Event& e) { report(app, e.payload); });
        return {};
    }

private:
    // Taken from the client's default options, so the page's raw transfers and the printed ratios
    // follow a change of that default.
    static std::size_t chunk_size() { return fw::http::ClientOptions{}.chunk_limit; }

    void report(const fw::AppHandle& app, const nlohmann::json& r) {
        if (r.contains("error")) {
            std::fprintf(stderr, "page: %s\n", r["error"].get<std::string>().c_str());
            m_server->stop();
            app.exit(1);
            return;
        }
        // Must run before the server is stopped, since it fetches from it again.
        Floor after = curl_floor();
        m_server->stop();
        // The faster of the two floor runs counts, so a disturbance in one of them does not
        // flatter the plugin's ratio.
        const double small_floor = std::min(m_before.small_ms, after.small_ms);
        const double large_floor = std::min(m_before.large_ms, after.large_ms);
        const double chunk = static_cast<double>(chunk_size());
        // The result object is const, so looking up a missing key does not create it: the page
        // must deliver each key read below as a number.
        auto ms = [&](const char* key) { return r[key].get<double>(); };
        std::printf("HTTP through the plugin from a page vs libcurl alone, same local HTTPS server, same run\n");
        std::printf("1 KiB bodies, %d requests:  plugin %7.3f ms/request, curl %7.3f ms (%.3f, %.3f): %.2fx (target <= 1.3x)\n",
                    kSmallCount, ms("small"), small_floor, m_before.small_ms, after.small_ms, ms("small") / small_floor);
        std::printf("10 MiB bodies, %d requests: plugin %7.2f ms/request, curl %7.2f ms (%.2f, %.2f): %.2fx (target <= 1.1x)\n",
                    kLargeCount, ms("large"), large_floor, m_before.large_ms, after.large_ms, ms("large") / large_floor);
        std::printf("the IPC transport alone (raw answers, no network): 1 KiB %.3f ms (plugin %.2fx of it); 10 MiB in "
                    "answers of %.0f KiB %.2f ms (plugin %.2fx of it)\n",
                    ms("small_raw"), ms("small") / ms("small_raw"), chunk / 1024, ms("large_raw"), ms("large") / ms("large_raw"));
        // Growth during the "plugin" phase alone: an idle size of 200 MiB and a peak of 201.5 MiB
        // give 1.5 MiB, which would be 1.50x a chunk of 1 MiB.
        const double grown = static_cast<double>(m_peak["plugin"] - m_idle["plugin"]);
        std::printf("100 MiB body through the plugin in %.0f ms: idle RSS %.1f MiB, peak %.1f MiB: +%.2f MiB = %.2fx the "
                    "%.2f MiB chunk (target < 2x)\n",
                    ms("huge"), m_idle["plugin"] / kMiB, m_peak["plugin"] / kMiB, grown / kMiB, grown / chunk, chunk / kMiB);
        std::fflush(stdout);
        app.exit(0);
    }

    Floor m_before;
    Server* m_server;
    // Bytes by phase name: resident size at the start here, peak until the end in m_peak.
    std::map<std::string, long> m_idle;
    std::map<std::string, long> m_peak;
};

}  // namespace

int main() {
    // Comes before the first curl handle and before the program starts its own work, because
    // global initialisation should not overlap other use of libcurl.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    static Server server;
    if (!server.ready()) {
        std::fprintf(stderr, "the test server did not start (run inside tests/e2e/private-net.sh)\n");
        return 1;
    }
    zorva::StartAdditions additions;
    // The first floor is measured here, while the argument is evaluated and before the program
    // runs; report() measures the second.
    additions.plugins.push_back(std::make_unique<BenchPlugin>(curl_floor(), &server));
    additions.backend = bench::hooked_backend(&raw_bytes);
    zorva::run(std::move(additions));
}
