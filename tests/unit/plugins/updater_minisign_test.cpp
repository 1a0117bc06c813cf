// Minisign verification against signatures made by the minisign tool itself (the fixtures:
// one key pair signed package.bin in the legacy and the pre-hashed form, another key signed it
// too), and against every way such a signature can be broken.
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "framework/plugins/minisign.hpp"

namespace {

namespace ms = fw::minisign;

// Binary mode keeps the bytes as they were signed. A file that cannot be opened gives an empty
// string here, so a wrong `MINISIGN_FIXTURES_DIR` shows up later as a parse or verification
// failure.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(MINISIGN_FIXTURES_DIR) + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Splits at line feeds and drops them. A final line feed adds no empty last line, and a carriage
// return would stay in its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Puts a line feed after each line, the last one included, so it restores what `lines_of` split
// when the text ended in a line feed.
std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

std::string base64(const std::string& bytes) {
    // The encoded length counts the terminating NUL that libsodium writes: 2 bytes need 5
    // characters, of which `resize` below keeps the 4 of `aGk=`.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// The signature file with the decoded bytes of one of its Base64 lines changed.
std::string with_line_bytes(const std::string& file, size_t line, const std::function<void(std::string&)>& change) {
    auto lines = lines_of(file);
    auto bytes = ms::decode_base64(lines[line]);
    EXPECT_TRUE(bytes);
    change(*bytes);
    // Encoding again keeps the line valid Base64 even if `change` altered its length, so the
    // failure comes from a check after decoding.
    lines[line] = base64(*bytes);
    return join(lines);
}

ms::PublicKey key() {
    auto k = ms::parse_public_key(fixture("key.pub"));
    EXPECT_TRUE(k) << k.error().message;
    return *k;
}

TEST(Minisign, SignaturesMadeByMinisignVerify) {
    const std::string package = fixture("package.bin");
    struct Case {
        const char* file;
        ms::Algorithm algorithm;
        const char* comment;
    };
    for (const Case& c : {Case{"legacy.minisig", ms::Algorithm::Ed25519, "timestamp:1735460000\tfile:package.bin\thashed"},
                          Case{"prehashed.minisig", ms::Algorithm::Ed25519Prehashed,
                               "timestamp:1735460000\tfile:package.bin\tprehashed"}}) {
        auto signature = ms::parse_signature(fixture(c.file));
        ASSERT_TRUE(signature) << c.file << ": " << signature.error().message;
        EXPECT_EQ(signature->algorithm, c.algorithm) << c.file;
        // The parsed comment starts after the `trusted comment: ` label and keeps its tabs.
        EXPECT_EQ(signature->trusted_comment, c.comment) << c.file;
        auto verified = ms::verify(key(), *signature, package);
        EXPECT_TRUE(verified) << c.file << ": " << verified.error().message;
    }
}

TEST(Minisign, KeyIdReadsAsMinisignPrintsIt) {
    // minisign names the key in the public-key file's comment line.
    const std::string comment = lines_of(fixture("key.pub"))[0];
    // The id on the right comes from the decoded key bytes, not from this comment line, so
    // equality shows that `key_id_text` uses the byte order and letter case minisign prints.
    EXPECT_EQ(comment, "untrusted comment: minisign public key " + ms::key_id_text(key().key_id));
}

TEST(Minisign, BrokenSignaturesAndChangedFilesAreRefused) {
    const std::string package = fixture("package.bin");
    const std::string legacy = fixture("legacy.minisig");
    const std::string prehashed = fixture("prehashed.minisig");
    std::string changed = package;
    // Flips one bit in the middle and keeps the length, so a size check alone could not notice it.
    changed[changed.size() / 2] ^= 0x01;

    struct Case {
        const char* name;
        std::string signature;
        std::string message;
        const char* error;  // a part of the error text
    };
    // The signature line decodes to 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the
    // signature. So `b[1]` switches the algorithm, `b[2]` hits the key id and `b[40]` the
    // signature. The global signature covers the signature bytes as well as the trusted comment,
    // so flipping `b[40]` breaks both checks; the expected text requires the file mismatch to be
    // reported first. Cutting at the first line feed plus 40 leaves 39 characters of the signature
    // line, not a multiple of 4, hence the Base64 error.
    const Case cases[] = {
        {"another_key", fixture("other-key.minisig"), package, "the signature was made with another key (key id "},
        {"key_id_changed", with_line_bytes(prehashed, 1, [](std::string& b) { b[2] ^= 0x40; }), package,
         "another key"},
        {"changed_byte_legacy", legacy, changed, "the file does not match its signature"},
        {"changed_byte_prehashed", prehashed, changed, "the file does not match its signature"},
        {"one_byte_longer", prehashed, package + "x", "the file does not match its signature"},
        {"empty_file", prehashed, "", "the file does not match its signature"},
        {"signature_bit_flipped", with_line_bytes(legacy, 1, [](std::string& b) { b[40] ^= 0x04; }), package,
         "the file does not match its signature"},
        {"prehashed_read_as_legacy", with_line_bytes(prehashed, 1, [](std::string& b) { b[1] = 'd'; }), package,
         "the file does not match its signature"},
        {"legacy_read_as_prehashed", with_line_bytes(legacy, 1, [](std::string& b) { b[1] = 'D'; }), package,
         "the file does not match its signature"},
        {"unknown_algorithm", with_line_bytes(legacy, 1, [](std::string& b) { b[1] = 'x'; }), package,
         "invalid signature: unsupported signature algorithm"},
        {"trusted_comment_changed",
         [&] {
             // Just the comment text changes, so the file's own signature still matches and the
             // global signature has to catch the edit.
             auto l = lines_of(prehashed);
             l[2] += " (edited)";
             return join(l);
         }(),
         package, "the trusted comment does not match its global signature"},
        {"global_signature_flipped", with_line_bytes(prehashed, 3, [](std::string& b) { b[0] ^= 0x80; }), package,
         "the trusted comment does not match its global signature"},
        {"truncated_in_signature_line", prehashed.substr(0, prehashed.find('\n') + 40), package,
         "invalid signature: the signature line is not valid Base64"},
        {"signature_line_short", with_line_bytes(prehashed, 1, [](std::string& b) { b.resize(70); }), package,
         "invalid signature: the signature line is 70 bytes, not 74"},
        {"truncated_after_signature_line", join({lines_of(prehashed)[0], lines_of(prehashed)[1]}), package,
         "invalid signature: missing the trusted comment"},
        {"truncated_after_trusted_comment",
         join({lines_of(prehashed)[0], lines_of(prehashed)[1], lines_of(prehashed)[2]}), package,
         "invalid signature: missing the global signature"},
        {"truncated_in_global_signature", prehashed.substr(0, prehashed.size() - 20), package,
         "invalid signature: the global signature is not valid Base64"},
        {"no_untrusted_comment", prehashed.substr(prehashed.find('\n') + 1), package,
         "invalid signature: the first line is not an untrusted comment"},
        {"nothing", "", package, "invalid signature: the first line is not an untrusted comment"},
        {"text_after_the_signature", prehashed + "more\n", package,
         "invalid signature: unexpected text after the global signature"},
    };
    const ms::PublicKey k = key();
    for (const Case& c : cases) {
        auto signature = ms::parse_signature(c.signature);
        // A row may fail while parsing or while verifying. Both errors go into one string, and the
        // expected text tells which stage must refuse it.
        std::string error = signature ? std::string() : signature.error().message;
        if (signature) {
            auto verified = ms::verify(k, *signature, c.message);
            // Fatal, since an accepted signature has no error to read on the next line.
            ASSERT_FALSE(verified) << c.name << ": verified";
            error = verified.error().message;
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
}

TEST(Minisign, SignatureFileLineEndings) {
    // A signature file saved with CRLF line ends, or without its last line feed, still verifies.
    std::string prehashed = fixture("prehashed.minisig");
    std::string crlf;
    // Each line feed becomes a carriage return and a line feed; other bytes are copied unchanged.
    for (char ch : prehashed) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    for (const std::string& text : {crlf, prehashed.substr(0, prehashed.size() - 1)}) {
        auto signature = ms::parse_signature(text);
        ASSERT_TRUE(signature) << signature.error().message;
        // The global signature covers the trusted comment, so a carriage return left at its end
        // would change the signed bytes and fail here. Parsing must therefore strip it.
        EXPECT_TRUE(ms::verify(key(), *signature, fixture("package.bin")));
    }
}

TEST(Minisign, PublicKeys) {
    const std::string file = fixture("key.pub");
    const std::string line = lines_of(file)[1];
    // Holds 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key. The rows below
    // cut, extend or relabel these bytes and encode them again.
    auto raw = *ms::decode_base64(line);
    struct Case {
        const char* name;
        std::string text;
        const char* error;  // null: accepted
    };
    // The key may come as the full file or as its second line alone. 42 bytes encode to 56
    // characters, so `line.substr(1)` leaves 55 and fails as Base64 before the length is looked
    // at, while the 41 and 43 byte rows are valid Base64 and reach the length check.
    const Case cases[] = {
        {"file", file, nullptr},
        {"key_line_alone", line, nullptr},
        {"key_line_with_line_feed", line + "\n", nullptr},
        {"empty", "", "invalid public key: missing the key line"},
        {"comment_only", lines_of(file)[0] + "\n", "invalid public key: missing the key line"},
        {"not_base64", lines_of(file)[0] + "\n" + line.substr(1) + "\n", "invalid public key: the key line is not valid Base64"},
        {"short", base64(raw.substr(0, 41)), "invalid public key: the key line is 41 bytes, not 42"},
        {"long", base64(raw + "x"), "invalid public key: the key line is 43 bytes, not 42"},
        {"other_algorithm", base64("ED" + raw.substr(2)), "invalid public key: not an Ed25519 key"},
        {"two_keys", file + line + "\n", "invalid public key: unexpected text after the key line"},
    };
    for (const Case& c : cases) {
        auto key = ms::parse_public_key(c.text);
        if (!c.error) {
            ASSERT_TRUE(key) << c.name << ": " << key.error().message;
            // Skips the 2 algorithm bytes and the 8 key id bytes, leaving the 32 key bytes.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(key->key.data()), 32), raw.substr(10)) << c.name;
        } else {
            ASSERT_FALSE(key) << c.name;
            // Compares the whole message, unlike the signature cases, which look for a part of it.
            EXPECT_EQ(key.error().message, c.error) << c.name;
        }
    }
    // The other key does not verify this key's signature.
    auto other = ms::parse_public_key(fixture("other.pub"));
    ASSERT_TRUE(other);
    auto signature = ms::parse_signature(fixture("prehashed.minisig"));
    ASSERT_TRUE(signature);
    // The reverse of the `another_key` case: there the signature is foreign, here the key is.
    // Which check refuses it is left open.
    EXPECT_FALSE(ms::verify(*other, *signature, fixture("package.bin")));
}

TEST(Minisign, Base64IsStrict) {
    EXPECT_EQ(*ms::decode_base64("aGk="), "hi");
    EXPECT_EQ(*ms::decode_base64(""), "");
    // Refused in turn: missing padding, a line feed, a leading space, an inner space, data after
    // padding, the URL-safe alphabet and too much padding. As a line feed is not skipped, callers
    // have to pass a line without its ending.
    for (const char* bad : {"aGk", "aGk=\n", " aGk=", "aG k=", "aGk=aGk=", "aG-_", "aGk==="})
        EXPECT_FALSE(ms::decode_base64(bad)) << bad;
}

}  // namespace
