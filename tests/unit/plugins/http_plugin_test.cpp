// The http plugin through the IPC road with the program's grants: the URL scope and its exact
// refusal text, the argument checks, and the cookie file at the start and at the exit.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/core/json.hpp"
#include "framework/plugins/http_scope.hpp"
#include "framework/plugins/plugins.hpp"
#include "unit/shell/test_app.hpp"

namespace {

namespace fs = std::filesystem;

// XDG_DATA_HOME pointed at a folder of the test's for its lifetime.
class DataHome {
public:
    DataHome() {
        std::string templ = testing::TempDir() + "http-XXXXXX";
        m_dir = mkdtemp(templ.data());
        const char* saved = getenv("XDG_DATA_HOME");
        if (saved) m_saved = saved;
        setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
    }
    ~DataHome() {
        if (m_saved) setenv("XDG_DATA_HOME", m_saved->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        fs::remove_all(m_dir);
    }
    fs::path dir() const { return m_dir; }
    fs::path folder() const { return m_dir / "vn.zorvatech.erp"; }
    fs::path file() const { return folder() / ".cookies"; }

private:
    fs::path m_dir;
    std::optional<std::string> m_saved;
};

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fw::Result<fw::App> build_with_http() {
    auto [backend, ctl] = fw::headless::make_backend();
    auto builder = fw::Builder::create();
    builder.plugin(fw::plugins::http());
    builder.backend(std::move(backend));
    auto app = builder.build(test::program_context());
    test::key() = builder.invoke_key();
    return app;
}

void with_http(const std::function<void(fw::AppHandle, fw::headless::HeadlessBackend&)>& body) {
    test::with_plugin(fw::plugins::http(), body);
}

nlohmann::json fetch_args(const std::string& url, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json config = {{"method", "GET"}, {"url", url}, {"headers", nlohmann::json::array()}};
    config.update(extra);
    return {{"clientConfig", config}};
}

TEST(HttpPlugin, RefusesEveryUrlOutsideTheErpServersWithTheScopeText) {
    DataHome home;
    const char* refused[] = {
        "http://erp.zorvatech.vn/api/v1/auth/login",
        "https://evil.example/",
        "https://zorvatech.vn/desktop/latest.json",
        "https://erp.zorvatech.vn.evil.example/",
        "https://evil.example/erp.zorvatech.vn",
        "https://erp.zorvatech.vn@evil.example/",
        "https://erp.zorvatech.vn:pass@evil.example/",
        "https://erp.zorvatech.vn./",
        "https://erp.zorvatech.vn:8443/",
        "https://erp.zorvatech.vn:0/",
        "https://demo.zorvatech.vn:444/",
        "https://erp.zorvatech.vn%2eevil.example/",
        "https://erp.zorvatech.vn%40evil.example/",
        "https://evil.example#@erp.zorvatech.vn/",
        "https://evil.example?@erp.zorvatech.vn/",
        "https://erp.zorvatech.vn\\@evil.example/",
        "https://\xE1\xBA\xB9rp.zorvatech.vn/",  // a look-alike first letter: another name
        "https://xn--erp-zorvatech-vn/",
        "https://127.0.0.1/",
        "wss://erp.zorvatech.vn/",
        "https:erp.zorvatech.vn/",
        "https:///erp.zorvatech.vn/",
        "//erp.zorvatech.vn/",
        "/api/v1/tasks",
        "erp.zorvatech.vn",
        "",
        "https://erp.zorvatech.vn\n.evil.example/",
    };
    with_http([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        for (const char* url : refused) {
            auto a = test::ipc(ctl, "main", "plugin:http|fetch", fetch_args(url));
            ASSERT_TRUE(a.answered) << url;
            EXPECT_EQ(a.status, 400) << url;
            EXPECT_EQ(a.value, std::string("url not allowed on the configured scope: ") + url);
        }
        auto toast = test::ipc(ctl, "toast", "plugin:http|fetch", fetch_args("https://erp.zorvatech.vn/"));
        EXPECT_EQ(toast.value, test::not_allowed("plugin:http|fetch"));
    });
}

TEST(HttpPlugin, TheScopeAdmitsBothServersOverHttpsInAnyCaseAndPath) {
    const fw::AccessControl acl = zorva::config::access_control();
    auto grants = fw::check_access(acl, "plugin:http|fetch", "main", "main", fw::Origin::local());
    ASSERT_TRUE(grants);
    auto scopes = fw::command_scopes(acl, *grants, "http");
    auto scope = fw::http::UrlScope::from(scopes.command);
    for (const char* text : {"https://erp.zorvatech.vn/", "https://erp.zorvatech.vn", "HTTPS://ERP.ZORVATECH.VN/api",
                             "https://Demo.Zorvatech.VN:443/api/v1/tasks?page=2#x", "https://erp.zorvatech.vn:443",
                             "https://user:secret@erp.zorvatech.vn/", "https://erp%2Ezorvatech.vn/",
                             "https://erp.zorvatech.vn/../../etc/passwd", "https://\xEF\xBD\x85rp.zorvatech.vn/"}) {
        auto url = fw::Url::parse(text);
        ASSERT_TRUE(url) << text;
        EXPECT_TRUE(scope.allows(*url)) << text;
    }
    EXPECT_FALSE(fw::http::UrlScope::from({}).allows(*fw::Url::parse("https://erp.zorvatech.vn/"))) << "no scope, no URL";
    fw::Scope denying;
    denying.allowed.push_back({{"url", "https://erp.zorvatech.vn/*"}});
    denying.denied.push_back({{"url", "https://erp.zorvatech.vn/admin/*"}});
    const fw::Scope* both[] = {&denying};
    auto with_denial = fw::http::UrlScope::from(both);
    EXPECT_TRUE(with_denial.allows(*fw::Url::parse("https://erp.zorvatech.vn/api")));
    EXPECT_FALSE(with_denial.allows(*fw::Url::parse("https://erp.zorvatech.vn/admin/users")));
}

// [[name, value]]
nlohmann::json pairs(const char* name, const char* value) {
    return nlohmann::json::array({nlohmann::json::array({name, value})});
}

TEST(HttpPlugin, RefusesMalformedArguments) {
    DataHome home;
    const std::string url = "https://erp.zorvatech.vn/";
    // Each error text follows "invalid args `clientConfig` for command `fetch`: ".
    const std::pair<nlohmann::json, const char*> cases[] = {
        {nlohmann::json::object(), "command fetch missing required key clientConfig"},
        {{{"clientConfig", 1}}, "expected an object"},
        {fetch_args(url, {{"method", "GE T"}}), "`method` must be an HTTP method name"},
        {fetch_args(url, {{"method", "connect"}}), "method connect is not allowed"},
        {fetch_args(url, {{"headers", pairs("X-A", "1\r\nX-B: 2")}}), "invalid value for header X-A"},
        {fetch_args(url, {{"headers", pairs("X A", "1")}}), "invalid header name X A"},
        {fetch_args(url, {{"headers", {"X-A"}}}), "`headers` must be an array of [name, value] pairs"},
        {fetch_args(url, {{"data", {1, 256}}, {"method", "POST"}}), "`data` must be an array of bytes or null"},
        {fetch_args(url, {{"data", {1, 2}}, {"method", "get"}}), "a GET request cannot have a body"},
        {fetch_args(url, {{"connectTimeout", -1}}), "`connectTimeout` must be a whole number"},
        {fetch_args(url, {{"maxRedirections", 1.5}}), "`maxRedirections` must be a whole number"},
        {{{"clientConfig", {{"url", 5}}}}, "`url` must be a string"},
    };
    with_http([&](fw::AppHandle, fw::headless::HeadlessBackend& ctl) {
        for (const auto& [args, error] : cases) {
            auto a = test::ipc(ctl, "main", "plugin:http|fetch", args);
            EXPECT_EQ(a.value, std::string("invalid args `clientConfig` for command `fetch`: ") + error) << args.dump();
        }
        for (const char* command : {"plugin:http|fetch_send", "plugin:http|fetch_read_body", "plugin:http|fetch_cancel",
                                    "plugin:http|fetch_cancel_body"}) {
            auto a = test::ipc(ctl, "main", command, {{"rid", "1"}});
            EXPECT_EQ(a.status, 400) << command;
            EXPECT_NE(a.value.get<std::string>().find("`rid`"), std::string::npos) << a.value;
        }
    });
}

TEST(HttpPlugin, CreatesThePrivateCookieFileAtTheStartAndSavesAtTheExit) {
    DataHome home;
    with_http([&](fw::AppHandle, fw::headless::HeadlessBackend&) {
        ASSERT_TRUE(fs::is_regular_file(home.file()));
        EXPECT_EQ(fs::status(home.folder()).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(fs::status(home.file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    });
    EXPECT_EQ(read(home.file()), "[]");

    const std::string kept = R"({"raw_cookie":"sid=1; Path=/","path":"/","domain":"erp.zorvatech.vn","expires":null})";
    const std::string gone = R"({"raw_cookie":"old=1","path":"/","domain":"erp.zorvatech.vn","expires":1000})";
    std::ofstream(home.file()) << "[" << kept << "," << gone << "]";
    fs::permissions(home.file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    with_http([&](fw::AppHandle, fw::headless::HeadlessBackend&) {});
    auto saved = fw::parse_json(read(home.file()));
    ASSERT_TRUE(saved && saved->is_array());
    EXPECT_EQ(*saved, nlohmann::json::array({nlohmann::json::parse(kept)})) << "the expired cookie is dropped";
    EXPECT_EQ(fs::status(home.file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(HttpPlugin, ACorruptCookieFileIsAnEmptyJarAndStaysUntilTheExit) {
    DataHome home;
    fs::create_directories(home.folder());
    const std::string corrupt = "[{\"raw_cookie\": \"sid=1\", \"pa";
    std::ofstream(home.file()) << corrupt;
    testing::internal::CaptureStderr();
    with_http([&](fw::AppHandle, fw::headless::HeadlessBackend&) {
        EXPECT_EQ(read(home.file()), corrupt) << "not overwritten while the program runs";
    });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("starting with no cookies"), std::string::npos) << err;
    EXPECT_EQ(read(home.file()), "[]");
}

TEST(HttpPlugin, TheStartFailsWhenTheCookieFolderOrFileCannotBeMade) {
    {
        DataHome home;
        std::ofstream(home.folder()) << "a file where the folder should be";
        auto app = build_with_http();
        ASSERT_FALSE(app);
        EXPECT_TRUE(app.error().message.starts_with("failed to initialize plugin `http`: cannot create the cookie folder"))
            << app.error().message;
        EXPECT_NE(app.error().message.find(home.folder().string()), std::string::npos) << app.error().message;
    }
    {
        DataHome home;
        fs::create_directories(home.file());
        auto app = build_with_http();
        ASSERT_FALSE(app);
        EXPECT_EQ(app.error().message,
                  "failed to initialize plugin `http`: cannot open the cookie file " + home.file().string() + ": Is a directory");
    }
}

}  // namespace
