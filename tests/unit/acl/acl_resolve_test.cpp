// The build-time resolver, run as the build runs it, on small fixtures.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#ifndef ACL_RESOLVE_PATH
#error "ACL_RESOLVE_PATH must name the acl_resolve executable"
#endif
#ifndef ACL_FIXTURES_DIR
#error "ACL_FIXTURES_DIR must name tests/fixtures/acl"
#endif

namespace {

// Runs the acl_resolve executable through the shell on fixture files and checks its exit status,
// its messages and the C++ source it writes. resolve() builds the command line and gathers the
// result in a ToolRun; the fixture provides an output path that is removed before and after each
// test, so a file found there comes from a run of that test.
struct ToolRun {
    int status;
    std::string output;  // standard output and error
};

// Wraps the text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

ToolRun resolve(const std::string& manifests, const std::string& grants, const std::string& output) {
    const std::string dir = ACL_FIXTURES_DIR "/";
    std::string command = quoted(ACL_RESOLVE_PATH) + " --manifests " + quoted(dir + manifests) + " --grants " +
                          quoted(dir + grants) + " --output " + quoted(output) + " 2>&1";
    // Starts at -1, so a run that could not be started fails the check for 0 as well as the check
    // for 1.
    ToolRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) run.output.append(buf, n);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class AclResolve : public testing::Test {
protected:
    void SetUp() override {
        output = testing::TempDir() + "acl_tables_" + std::to_string(getpid()) + ".cpp";
        std::remove(output.c_str());
    }
    void TearDown() override { std::remove(output.c_str()); }
    std::string output;
};

TEST_F(AclResolve, ResolvesSetsScopesAndDenies) {
    ToolRun run = resolve("manifests.json", "grants.json", output);
    ASSERT_EQ(run.status, 0) << run.output;
    // A successful run must be silent; the 2>&1 in the command puts warnings into the same string.
    EXPECT_EQ(run.output, "");
    const std::string source = read_file(output);
    // The rows are looked for as fragments, so other text may lie between them. The fragments with
    // a line break also fix which lines are neighbours. The number in a grant row is the scope id:
    // close for main has 1, which the row starting with {1 defines, and 0 means none.
    for (const char* row : {
             "{\"ping\", \"main\", 0},",
             "{\"plugin:window|close\", \"main\", 1},",
             "{\"plugin:window|title\", \"main\", 0},\n    {\"plugin:window|title\", \"second\", 0},",
             "{\"plugin:opener|open_url\", \"main\", 0},",
             "std::array<GrantRow, 1> denied_grants{{\n    {\"plugin:window|close\", \"second\", 0},",
             "{1, R\"json([{\"url\":\"https://example.com/*\"}])json\", R\"json([])json\"},",
             "{\"opener\", R\"json([{\"url\":\"https://*\"}])json\", R\"json([])json\"},",
             "constexpr bool has_app_manifest = true;",
         })
        EXPECT_NE(source.find(row), std::string::npos) << row;
}

struct BadInput {
    const char* manifests;
    const char* grants;
    const char* message;
};

TEST_F(AclResolve, FailsNamingWhatDoesNotExist) {
    // Some messages are given only in part, so the output is searched and not compared as a whole.
    const BadInput cases[] = {
        {"manifests.json", "unknown_permission_grants.json",
         "acl_resolve: unknown permission 'core:window:allow-fly' (grants of window 'main')"},
        {"manifests.json", "unknown_own_permission_grants.json",
         "acl_resolve: unknown permission 'allow-pong' (grants of window 'main')"},
        {"manifests.json", "unknown_manifest_grants.json",
         "acl_resolve: unknown manifest key 'core:windw' in permission 'core:windw:allow-close' (grants of window "
         "'main')"},
        {"unknown_default_member_manifests.json", "close_grants.json", "unknown manifest key 'core:paht'"},
        {"unknown_default_permission_manifests.json", "close_grants.json", "unknown permission 'allow-clsoe'"},
        {"missing.json", "grants.json", "cannot read "},
    };
    for (const auto& c : cases) {
        ToolRun run = resolve(c.manifests, c.grants, output);
        EXPECT_EQ(run.status, 1) << c.grants << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.manifests << " + " << c.grants << ": " << run.output;
        // A failed run must not leave a file, not even a partial one, that a build could take for
        // finished tables.
        EXPECT_FALSE(std::ifstream(output).good()) << "output left behind for " << c.grants;
    }
}

}  // namespace
