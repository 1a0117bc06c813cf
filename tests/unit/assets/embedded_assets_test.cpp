/*
 * Checks a table of compressed files built into the program, from the hash behind its lookup to
 * the tool that generates it. The fixture directory on disk is the reference: its files are read
 * afresh and compared with what the table returns, and script hashes are recomputed from the same
 * bytes. Small hand-made tables cover damaged streams, and synthetic keys cover the lookup index.
 * The generator tests run the real executable through the shell and judge it by exit status and
 * output file.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "framework/core/assets.hpp"
#include "framework/core/siphash.hpp"
#include "tests/unit/assets/fixture_assets.hpp"

namespace {

namespace fs = std::filesystem;
using test_ui::as_text;

// Builds a quoted CSP hash source. The encoded length macro counts the terminating zero, so the
// buffer can be read as a C string.
std::string sha256_source(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

std::string read_file(const fs::path& p) {
    // Binary mode keeps the bytes as stored, which hashing and comparison rely on. A file that
    // cannot be opened reads as an empty string.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of the fixture directory, in table form, with its bytes.
std::vector<std::pair<std::string, std::string>> fixture_files() {
    std::vector<std::pair<std::string, std::string>> out;
    const fs::path dir = FW_TEST_UI_SMALL_DIR;
    // Directory order is unspecified, so callers look files up by path or sort what they derive
    // from them.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) {
            std::string path = "/";
            // The generic form uses forward slashes, so a nested file becomes a key such as
            // "/assets/main.js".
            path += e.path().lexically_relative(dir).generic_string();
            out.emplace_back(std::move(path), read_file(e.path()));
        }
    return out;
}

TEST(SipHash, MatchesReferenceVectors) {
    // SipHash-2-4 with a 128-bit result, key 00..0f, messages of 0 and 1 bytes (00): the
    // lookup map's SipHash-1-3 is the same code with fewer rounds.
    std::uint64_t k0 = 0, k1 = 0;
    // Packs the key bytes little-endian, giving k0 = 0x0706050403020100 and k1 =
    // 0x0f0e0d0c0b0a0908.
    for (int i = 0; i < 8; ++i) {
        k0 |= std::uint64_t(i) << (8 * i);
        k1 |= std::uint64_t(i + 8) << (8 * i);
    }
    const fw::Hash128 empty = fw::siphash128<2, 4>(k0, k1, "");
    EXPECT_EQ(empty.h1, 0xe6a825ba047f81a3ULL);
    EXPECT_EQ(empty.h2, 0x930255c71472f66dULL);
    // The explicit length matters: a view made from the literal alone would stop at the zero byte
    // and repeat the empty message.
    const fw::Hash128 one = fw::siphash128<2, 4>(k0, k1, std::string_view("\0", 1));
    EXPECT_EQ(one.h1, 0x44af996bd8c187daULL);
    EXPECT_EQ(one.h2, 0x45fc229b11597634ULL);

    // The lookup hash is SipHash-1-3 keyed (0, key) over the length block and the bytes.
    const std::string path = "/assets/some-long-name.js";  // three blocks and a tail
    std::string message(8, '\0');
    // The length block is eight bytes, little-endian. The path has 25 characters, so it is 0x19
    // followed by seven zeros.
    for (int i = 0; i < 8; ++i) message[i] = static_cast<char>(std::uint64_t{path.size()} >> (8 * i));
    message += path;
    const fw::Hash128 whole = fw::siphash128<1, 3>(0, 0x0123456789abcdefULL, message);
    const fw::LookupHash h = fw::lookup_hash(0x0123456789abcdefULL, path);
    // g is the upper half of the first word, f1 its lower half, and f2 the lower half of the
    // second word.
    EXPECT_EQ(h.g, whole.h1 >> 32);
    EXPECT_EQ(h.f1, static_cast<std::uint32_t>(whole.h1));
    EXPECT_EQ(h.f2, static_cast<std::uint32_t>(whole.h2));
}

TEST(EmbeddedAssets, EveryFixtureFileIsFoundWithItsBytes) {
    const auto& assets = test_ui::small();
    const auto files = fixture_files();
    // With equal counts, finding each disk file under its own path leaves no room for extra rows.
    ASSERT_EQ(assets.files.size(), files.size());
    for (const auto& [path, bytes] : files) {
        SCOPED_TRACE(path);
        const auto got = assets.get(path);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(as_text(*got), bytes);
        EXPECT_EQ(assets.find(path)->path, path);
    }
}

TEST(EmbeddedAssets, LookupIsExact) {
    const auto& assets = test_ui::small();
    for (const char* path : {"/INDEX.html", "/Index.html", "/assets/Main.js", "/assets/main.JS",
                             "index.html", "/index.html ", "/index.htm", "//index.html"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(assets.find(path), nullptr);
        EXPECT_FALSE(assets.get(path).has_value());
    }
    // Twelve bytes take in a trailing zero after the eleven of the name, and the next view drops
    // the last letter; both must miss, so the view's length counts, not a terminator.
    EXPECT_EQ(assets.find(std::string_view("/index.html\0", 12)), nullptr);
    EXPECT_EQ(assets.find(std::string_view("/index.html", 10)), nullptr);
    // A name with a space and accented letters is found by its raw UTF-8 bytes, not by a
    // percent-encoded form.
    EXPECT_NE(assets.find("/assets/t\xE1\xBB\x87p c\xC5\xA9.txt"), nullptr);
}

// Three lists must agree: hashes stored in the table, hashes of the files on disk, and hashes of
// the decompressed bytes. A browser refuses a script whose served bytes differ from its listed
// hash.
TEST(EmbeddedAssets, ScriptHashesAreThoseOfTheScriptsAlone) {
    // Returns 1 when the library was already initialised by another test, so only a negative
    // result means failure.
    if (sodium_init() < 0) GTEST_SKIP() << "libsodium unavailable";
    const auto& assets = test_ui::small();
    std::vector<std::string> expected;
    for (const auto& [path, bytes] : fixture_files())
        if (path.ends_with(".js")) expected.push_back(sha256_source(bytes));
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(expected.size(), 2u);

    // Compared with the decompressed bytes the runtime serves.
    std::vector<std::string> served;
    for (const auto& file : assets.files)
        if (file.path.ends_with(".js")) served.push_back(sha256_source(as_text(*assets.get(file.path))));
    std::sort(served.begin(), served.end());

    const std::vector<std::string> stored(assets.script_hashes.begin(), assets.script_hashes.end());
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(stored, served);
    EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end()));
    // 53 is 8 characters for the opening quote and "sha256-", 44 for the base64 of 32 bytes, and 1
    // for the closing quote.
    for (const auto& h : stored) EXPECT_EQ(h.size(), 53u) << h;
}

// A page's list is the shared script hashes followed by those of its own inline scripts. A path
// without a page row still gets the shared ones.
TEST(EmbeddedAssets, HashesForPageAddInlineScripts) {
    if (sodium_init() < 0) GTEST_SKIP() << "libsodium unavailable";
    const auto& assets = test_ui::small();
    const std::vector<std::string_view> scripts(assets.script_hashes.begin(), assets.script_hashes.end());

    EXPECT_EQ(assets.pages.size(), 3u);  // every .html file has a row
    EXPECT_EQ(assets.hashes_for_page("/index.html"), scripts);
    EXPECT_EQ(assets.hashes_for_page("/docs/index.html"), scripts);
    EXPECT_EQ(assets.hashes_for_page("/assets/main.js"), scripts);  // no row: the scripts alone

    auto about = scripts;
    // The hash covers the exact text between the script tags, so editing that script in the
    // fixture page, even its spacing, means changing this literal.
    const std::string inline_hash = sha256_source("console.log(\"about\");");
    // Stores a view, so inline_hash must stay alive until the comparison is done.
    about.push_back(inline_hash);
    EXPECT_EQ(assets.hashes_for_page("/about.html"), about);
}

// A stream that is cut short, has a byte left over or is empty must yield no file at all, not
// partial content. The damaged copies are derived from one real stored stream, and the intact copy
// shows that the table itself works.
TEST(EmbeddedAssets, DamagedStreamMakesItsFileAbsent) {
    const auto& source = test_ui::small();
    const fw::EmbeddedFile* js = source.find("/assets/main.js");
    ASSERT_NE(js, nullptr);
    std::vector<std::uint8_t> whole(js->stored.begin(), js->stored.end());
    std::vector<std::uint8_t> cut(whole.begin(), whole.end() - 1);
    std::vector<std::uint8_t> trailing = whole;
    trailing.push_back(0);
    std::vector<std::uint8_t> flipped = whole;
    flipped[flipped.size() / 2] ^= 0xff;

    test_ui::OwnedAssets table({{"/whole.js", whole, js->size},
                                {"/cut.js", cut, js->size},
                                {"/trailing.js", trailing, js->size},
                                {"/empty.js", {}, 0},
                                {"/wrong-hint.js", whole, 1}});
    const auto& assets = table.view();
    EXPECT_TRUE(assets.get("/whole.js").has_value());
    EXPECT_FALSE(assets.get("/cut.js").has_value());
    EXPECT_FALSE(assets.get("/trailing.js").has_value());
    EXPECT_FALSE(assets.get("/empty.js").has_value());
    // A size hint that is too small only costs a larger buffer.
    EXPECT_EQ(assets.get("/wrong-hint.js"), assets.get("/whole.js"));

    // A flipped byte may or may not be detected by the stream's structure; it must not crash.
    test_ui::OwnedAssets flipped_table({{"/f.js", flipped, js->size}});
    (void)flipped_table.view().get("/f.js");
}

// The sizes cover a single key, a partly filled and a full group of three, and larger sets.
TEST(LookupIndex, PlacesEveryKeyOnItsOwnRow) {
    for (const std::size_t n : {1u, 2u, 3u, 75u, 1000u}) {
        SCOPED_TRACE(n);
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < n; ++i) keys.push_back("/assets/file-" + std::to_string(i) + ".js");
        // Views are taken only once keys has its final size, since growth could move the strings
        // they refer to.
        std::vector<std::string_view> views(keys.begin(), keys.end());
        auto built = fw::build_lookup_index(views);
        ASSERT_TRUE(built.ok()) << built.error().message;
        // One displacement per three keys, rounded up: 1 for 1 to 3 keys, 25 for 75 and 334 for
        // 1000.
        EXPECT_EQ(built->displacements.size(), (n + 2) / 3);
        ASSERT_EQ(built->order.size(), n);
        const auto index = fw::make_lookup_index(built->key, built->displacements,
                                                 static_cast<std::uint32_t>(n));
        std::set<std::size_t> rows;
        for (std::size_t row = 0; row < n; ++row) {
            // order maps a row to the position of its key in the input, so looking that key up
            // must lead back to the same row.
            EXPECT_EQ(index.row_for(keys[built->order[row]]), row);
            rows.insert(built->order[row]);
        }
        // Rules out one key being listed on two rows, which the check above would also catch only
        // indirectly.
        EXPECT_EQ(rows.size(), n);
    }
    std::vector<std::string_view> dup{"/a", "/b", "/a"};
    // Equal keys hash alike under any hash key, so no index can separate them and the build has to
    // report an error.
    EXPECT_FALSE(fw::build_lookup_index(dup).ok());
    EXPECT_FALSE(fw::LookupIndex{}.row_for("/a").has_value());
}

// Runs the generator; returns its exit status.
int run_generator(const std::string& args) {
    // args goes to the shell as it stands, so callers quote their own paths. Error output is
    // dropped because several runs are meant to fail.
    const std::string cmd = std::string("'") + FW_EMBED_UI_EXE + "' " + args + " 2>/dev/null";
    const int status = std::system(cmd.c_str());
    // -1 lies outside the 0 to 255 of real exit statuses, so an abnormal end cannot pass for an
    // expected failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two runs differ only in output name, so equal files also show that this name does not leak into
// the text.
TEST(Generator, OutputIsDeterministic) {
    const fs::path dir = fs::path(testing::TempDir()) / "embed-ui-determinism";
    // Clears what an earlier, aborted run may have left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string in = std::string(" --input-dir '") + FW_TEST_UI_SMALL_DIR + "'";
    ASSERT_EQ(run_generator(in + " --output '" + (dir / "a.cpp").string() + "' --symbol t::ui"), 0);
    ASSERT_EQ(run_generator(in + " --output '" + (dir / "b.cpp").string() + "' --symbol t::ui"), 0);
    const std::string a = read_file(dir / "a.cpp");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, read_file(dir / "b.cpp"));
    EXPECT_NE(a.find("const fw::EmbeddedAssets& ui()"), std::string::npos);
    EXPECT_EQ(a.find(FW_TEST_UI_SMALL_DIR), std::string::npos);  // nothing of the machine
    fs::remove_all(dir);
}

// Status 1 marks unusable values, such as a missing or empty directory or a symbol part starting
// with a digit. Status 2 marks a faulty command line: a required option left out or an unknown
// one.
TEST(Generator, RejectsBadInvocations) {
    const fs::path dir = fs::path(testing::TempDir()) / "embed-ui-errors";
    fs::remove_all(dir);
    fs::create_directories(dir / "empty");
    const std::string out = " --output '" + (dir / "out.cpp").string() + "'";
    const std::string fixture = std::string(" --input-dir '") + FW_TEST_UI_SMALL_DIR + "'";
    EXPECT_EQ(run_generator(" --input-dir '" + (dir / "missing").string() + "'" + out + " --symbol s"), 1);
    EXPECT_EQ(run_generator(" --input-dir '" + (dir / "empty").string() + "'" + out + " --symbol s"), 1);
    EXPECT_EQ(run_generator(fixture + out + " --symbol 'a::1b'"), 1);
    EXPECT_EQ(run_generator(fixture + out), 2);
    EXPECT_EQ(run_generator(fixture + out + " --symbol s --quality 5"), 2);
    // Checked once after the five runs, so a failure here does not tell which of them wrote the
    // file.
    EXPECT_FALSE(fs::exists(dir / "out.cpp"));
    fs::remove_all(dir);
}

}  // namespace
