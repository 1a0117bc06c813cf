// embed_ui: turns a user-interface directory into a C++ source that defines the embedded
// file table (Brotli streams), its perfect-hash lookup map, the script hashes for the
// content-security policy and the per-page inline-script hashes.
//
//   embed_ui --input-dir DIR --output FILE.cpp --symbol NAME
//
// NAME may be qualified ("app::ui_files"); the output defines
//   const fw::EmbeddedAssets& NAME();
// The output depends only on the files' relative paths and bytes: files are taken in byte
// order of their paths, and nothing of the time or the machine is written.

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "framework/core/assets.hpp"

namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path input_dir;
    fs::path output;
    std::string symbol;
};

struct InputFile {
    std::string path;  // table path: "/" + the path relative to the input directory
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> stored;
    std::optional<std::string> script_hash;
    std::vector<std::string> inline_hashes;  // HTML pages only
    bool is_page = false;
};

struct Failure {
    std::string message;
};

[[noreturn]] void fail(std::string message) { throw Failure{std::move(message)}; }

constexpr std::string_view k_usage =
    "usage: embed_ui --input-dir DIR --output FILE.cpp --symbol NAME\n";

Options parse_args(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail("missing value after " + std::string(arg));
            return argv[++i];
        };
        if (arg == "--input-dir") options.input_dir = value();
        else if (arg == "--output") options.output = value();
        else if (arg == "--symbol") options.symbol = value();
        else fail("unknown argument: " + std::string(arg));
    }
    if (options.input_dir.empty()) fail("--input-dir is required");
    if (options.output.empty()) fail("--output is required");
    if (options.symbol.empty()) fail("--symbol is required");
    return options;
}

bool is_identifier(std::string_view s) {
    auto head = [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto tail = [&](char c) { return head(c) || (c >= '0' && c <= '9'); };
    return !s.empty() && head(s.front()) && std::all_of(s.begin() + 1, s.end(), tail);
}

// Splits "a::b::name" into its namespace parts and the function name.
std::vector<std::string> split_symbol(const std::string& symbol) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t sep = symbol.find("::", start);
        parts.push_back(symbol.substr(start, sep == std::string::npos ? sep : sep - start));
        if (sep == std::string::npos) break;
        start = sep + 2;
    }
    for (const auto& part : parts)
        if (!is_identifier(part)) fail("--symbol is not a C++ name: " + symbol);
    return parts;
}

std::string lower_extension(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot + 1));
    for (auto& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) fail("cannot read " + path.string());
    return bytes;
}

std::vector<InputFile> collect(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) fail("not a directory: " + dir.string());

    std::vector<InputFile> files;
    fs::recursive_directory_iterator it(dir, ec), end;
    if (ec) fail("cannot list " + dir.string() + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) fail("cannot list " + dir.string() + ": " + ec.message());
        if (!it->is_regular_file(ec)) continue;
        InputFile file;
        file.path = "/";
        file.path += it->path().lexically_relative(dir).generic_string();
        file.bytes = read_file(it->path());
        files.push_back(std::move(file));
    }
    if (ec) fail("cannot list " + dir.string() + ": " + ec.message());
    if (files.empty()) fail("no files in " + dir.string());
    std::sort(files.begin(), files.end(),
              [](const InputFile& a, const InputFile& b) { return a.path < b.path; });
    return files;
}

BrotliEncoderMode brotli_mode(const std::string& ext) {
    static constexpr std::string_view text[] = {"html", "htm", "js", "mjs", "css", "json",
                                                "map", "svg", "txt", "webmanifest"};
    static constexpr std::string_view font[] = {"woff", "woff2", "ttf", "otf"};
    if (std::find(std::begin(text), std::end(text), ext) != std::end(text)) return BROTLI_MODE_TEXT;
    if (std::find(std::begin(font), std::end(font), ext) != std::end(font)) return BROTLI_MODE_FONT;
    return BROTLI_MODE_GENERIC;
}

std::vector<std::uint8_t> compress(const InputFile& file) {
    std::size_t size = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(file.bytes.size()), 64);
    std::vector<std::uint8_t> out(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                               brotli_mode(lower_extension(file.path)), file.bytes.size(),
                               file.bytes.data(), &size, out.data()))
        fail("cannot compress " + file.path);
    out.resize(size);
    // The runtime decoder must give the bytes back exactly.
    const auto back = fw::brotli_decompress(out, file.bytes.size());
    if (!back || *back != file.bytes) fail("compressed stream does not round-trip: " + file.path);
    return out;
}

std::string sha256_source(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

bool iequal_at(std::string_view text, std::size_t at, std::string_view word) {
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

std::size_t ifind(std::string_view text, std::string_view word, std::size_t from) {
    for (std::size_t i = from; i + word.size() <= text.size(); ++i)
        if (iequal_at(text, i, word)) return i;
    return std::string_view::npos;
}

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Reads a start tag's attributes from just after its name; returns the position after ">"
// and whether a "src" attribute was present.
std::pair<std::size_t, bool> scan_attributes(std::string_view html, std::size_t i) {
    bool has_src = false;
    while (i < html.size()) {
        while (i < html.size() && (is_html_space(html[i]) || html[i] == '/')) ++i;
        if (i >= html.size()) break;
        if (html[i] == '>') return {i + 1, has_src};
        const std::size_t name_start = i;
        while (i < html.size() && !is_html_space(html[i]) && html[i] != '=' && html[i] != '>' &&
               html[i] != '/')
            ++i;
        const std::size_t name_len = i - name_start;
        if (name_len == 3 && iequal_at(html, name_start, "src")) has_src = true;
        while (i < html.size() && is_html_space(html[i])) ++i;
        if (i < html.size() && html[i] == '=') {
            ++i;
            while (i < html.size() && is_html_space(html[i])) ++i;
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                const std::size_t close = html.find(html[i], i + 1);
                i = close == std::string_view::npos ? html.size() : close + 1;
            } else {
                while (i < html.size() && !is_html_space(html[i]) && html[i] != '>') ++i;
            }
        }
    }
    return {html.size(), has_src};
}

// The hash sources of a page's inline <script> elements (those without "src"), in page order.
std::vector<std::string> inline_script_hashes(std::string_view html) {
    std::vector<std::string> hashes;
    std::size_t i = 0;
    while ((i = html.find('<', i)) != std::string_view::npos) {
        if (html.compare(i, 4, "<!--") == 0) {
            const std::size_t close = html.find("-->", i + 4);
            if (close == std::string_view::npos) break;
            i = close + 3;
            continue;
        }
        const std::size_t after = i + 7;
        if (!iequal_at(html, i, "<script") ||
            (after < html.size() && !is_html_space(html[after]) && html[after] != '>' &&
             html[after] != '/')) {
            ++i;
            continue;
        }
        const auto [body_start, has_src] = scan_attributes(html, after);
        const std::size_t body_end = ifind(html, "</script", body_start);
        const std::size_t stop = body_end == std::string_view::npos ? html.size() : body_end;
        if (!has_src) hashes.push_back(sha256_source(html.substr(body_start, stop - body_start)));
        i = stop;
    }
    return hashes;
}

std::string string_literal(std::string_view s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

std::string hex64(std::uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%016llxULL", static_cast<unsigned long long>(v));
    return buf;
}

void write_bytes(std::ostream& out, const std::vector<std::uint8_t>& bytes) {
    char buf[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) out << "\n   ";
        std::snprintf(buf, sizeof buf, " 0x%02x,", bytes[i]);
        out << buf;
    }
    out << '\n';
}

void write_displacements(std::ostream& out, const char* name, const fw::BuiltIndex& index) {
    if (index.displacements.empty()) {
        out << "constexpr std::span<const fw::Displacement> " << name << "{};\n";
        return;
    }
    out << "constexpr fw::Displacement " << name << "[] = {";
    for (std::size_t i = 0; i < index.displacements.size(); ++i) {
        if (i % 8 == 0) out << "\n   ";
        out << " {" << index.displacements[i].d1 << ", " << index.displacements[i].d2 << "},";
    }
    out << "\n};\n";
}

std::string generate(const std::vector<InputFile>& files, const std::vector<std::string>& symbol) {
    std::vector<std::string_view> paths;
    for (const auto& f : files) paths.push_back(f.path);
    auto file_index = fw::build_lookup_index(paths);
    if (!file_index) fail(file_index.error().message);

    std::vector<const InputFile*> pages;
    std::vector<std::string_view> page_paths;
    for (const auto& f : files)
        if (f.is_page) {
            pages.push_back(&f);
            page_paths.push_back(f.path);
        }
    auto page_index = fw::build_lookup_index(page_paths);
    if (!page_index) fail(page_index.error().message);

    std::vector<std::string> script_hashes;
    std::size_t stored_total = 0, size_total = 0;
    for (const auto& f : files) {
        if (f.script_hash) script_hashes.push_back(*f.script_hash);
        stored_total += f.stored.size();
        size_total += f.bytes.size();
    }
    std::sort(script_hashes.begin(), script_hashes.end());

    std::ostringstream out;
    out << "// Generated by embed_ui from a user-interface directory. Do not edit.\n"
        << "// " << files.size() << " files, " << stored_total << " stored bytes, " << size_total
        << " bytes decompressed.\n\n"
        << "#include <cstdint>\n#include <span>\n#include <string_view>\n\n"
        << "#include \"framework/core/assets.hpp\"\n\nnamespace {\n\n";

    // Rows in lookup order.
    const auto& order = file_index->order;
    for (std::size_t row = 0; row < order.size(); ++row) {
        const InputFile& f = files[order[row]];
        out << "// " << string_literal(f.path) << ": " << f.stored.size() << " stored bytes, "
            << f.bytes.size() << " decompressed\n"
            << "constexpr std::uint8_t k_file_" << row << "[] = {";
        write_bytes(out, f.stored);
        out << "};\n\n";
    }

    out << "constexpr fw::EmbeddedFile k_files[] = {\n";
    for (std::size_t row = 0; row < order.size(); ++row) {
        const InputFile& f = files[order[row]];
        out << "    {" << string_literal(f.path) << ", k_file_" << row << ", " << f.bytes.size()
            << "},\n";
    }
    out << "};\n\n";
    write_displacements(out, "k_file_displacements", *file_index);
    out << '\n';

    if (script_hashes.empty()) {
        out << "constexpr std::span<const std::string_view> k_script_hashes{};\n\n";
    } else {
        out << "constexpr std::string_view k_script_hashes[] = {\n";
        for (const auto& h : script_hashes) out << "    " << string_literal(h) << ",\n";
        out << "};\n\n";
    }

    for (std::size_t row = 0; row < page_index->order.size(); ++row) {
        const InputFile& page = *pages[page_index->order[row]];
        if (page.inline_hashes.empty()) continue;
        out << "constexpr std::string_view k_page_" << row << "_hashes[] = {\n";
        for (const auto& h : page.inline_hashes) out << "    " << string_literal(h) << ",\n";
        out << "};\n";
    }
    if (page_index->order.empty()) {
        out << "constexpr std::span<const fw::PageHashes> k_pages{};\n";
    } else {
        out << "constexpr fw::PageHashes k_pages[] = {\n";
        for (std::size_t row = 0; row < page_index->order.size(); ++row) {
            const InputFile& page = *pages[page_index->order[row]];
            out << "    {" << string_literal(page.path) << ", ";
            if (page.inline_hashes.empty()) out << "{}";
            else out << "k_page_" << row << "_hashes";
            out << "},\n";
        }
        out << "};\n";
    }
    write_displacements(out, "k_page_displacements", *page_index);

    out << "\nconstexpr fw::EmbeddedAssets k_assets{\n"
        << "    k_files,\n"
        << "    fw::make_lookup_index(" << hex64(file_index->key) << ", k_file_displacements, "
        << files.size() << "),\n"
        << "    k_script_hashes,\n"
        << "    k_pages,\n"
        << "    fw::make_lookup_index(" << hex64(page_index->key) << ", k_page_displacements, "
        << pages.size() << "),\n"
        << "};\n\n}  // namespace\n\n";

    const std::string& name = symbol.back();
    if (symbol.size() > 1) {
        out << "namespace ";
        for (std::size_t i = 0; i + 1 < symbol.size(); ++i) out << (i ? "::" : "") << symbol[i];
        out << " {\n\n";
    }
    out << "const fw::EmbeddedAssets& " << name << "() { return k_assets; }\n";
    if (symbol.size() > 1) out << "\n}  // namespace\n";
    return out.str();
}

void write_output(const fs::path& output, const std::string& text) {
    std::error_code ec;
    if (output.has_parent_path()) fs::create_directories(output.parent_path(), ec);
    // Written beside the target and renamed, so a failed run never leaves half a source.
    const fs::path tmp = output.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) fail("cannot write " + tmp.string());
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) fail("cannot write " + tmp.string());
    }
    fs::rename(tmp, output, ec);
    if (ec) {
        fs::remove(tmp, ec);
        fail("cannot write " + output.string());
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
            std::cout << k_usage;
            return 0;
        }
        Options options;
        try {
            options = parse_args(argc, argv);
        } catch (const Failure& f) {
            std::cerr << "embed_ui: " << f.message << '\n' << k_usage;
            return 2;
        }
        const auto symbol = split_symbol(options.symbol);
        if (sodium_init() < 0) fail("libsodium cannot start");

        auto files = collect(options.input_dir);
        for (auto& f : files) {
            const std::string ext = lower_extension(f.path);
            const std::string_view text(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
            f.stored = compress(f);
            if (ext == "js" || ext == "mjs") f.script_hash = sha256_source(text);
            if (ext == "html" || ext == "htm") {
                f.is_page = true;
                f.inline_hashes = inline_script_hashes(text);
            }
        }
        write_output(options.output, generate(files, symbol));
        return 0;
    } catch (const Failure& f) {
        std::cerr << "embed_ui: " << f.message << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "embed_ui: " << e.what() << '\n';
        return 1;
    }
}
