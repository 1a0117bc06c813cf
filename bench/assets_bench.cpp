// Serving the embedded files against plain Brotli decoding of the same streams, and the
// lookup map against std::unordered_map, in one run. Prints the ratios and the absolute
// figures; targets: serving <= 1.10x, lookup <= 1.0x of the floor.
//
// The lookup is measured on the program's own table and on a table of 75 paths like those of
// a bundled user interface: libstdc++'s unordered_map scans up to 20 entries without hashing,
// so a table of a few files says little about the lookup of a full one.

#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/core/assets.hpp"

namespace zorva::config {
const fw::EmbeddedAssets& embedded_ui();
}

namespace {

using Clock = std::chrono::steady_clock;

volatile std::size_t g_sink;

// Nanoseconds per operation of body() (which does ops operations), the best of several
// rounds of at least 50 ms each.
template <typename F>
double ns_per_op(F&& body, std::size_t ops) {
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        std::size_t calls = 0;
        const auto start = Clock::now();
        Clock::duration elapsed{};
        do {
            body();
            ++calls;
            elapsed = Clock::now() - start;
        } while (elapsed < std::chrono::milliseconds(50));
        const double ns = std::chrono::duration<double, std::nano>(elapsed).count();
        best = std::min(best, ns / static_cast<double>(calls * ops));
    }
    return best;
}

// Measures a and its floor b alternately, so both see the same machine state; best of each.
template <typename A, typename B>
std::pair<double, double> measure_pair(A&& a, B&& b, std::size_t ops) {
    double ta = 1e300, tb = 1e300;
    for (int i = 0; i < 3; ++i) {
        tb = std::min(tb, ns_per_op(b, ops));
        ta = std::min(ta, ns_per_op(a, ops));
    }
    return {ta, tb};
}

void bench_lookup(const char* name, const fw::EmbeddedAssets& assets) {
    std::vector<std::string> paths;  // copies, so no comparison sees identical pointers
    std::unordered_map<std::string_view, const fw::EmbeddedFile*> map;
    for (const auto& f : assets.files) {
        paths.emplace_back(f.path);
        map.emplace(f.path, &f);
    }
    auto lookup = [&] {
        std::size_t hits = 0;
        for (const auto& p : paths) hits += assets.find(p) != nullptr;
        g_sink = hits;
    };
    auto map_lookup = [&] {
        std::size_t hits = 0;
        for (const auto& p : paths) hits += map.find(p) != map.end();
        g_sink = hits;
    };
    const auto [t_lookup, t_map] = measure_pair(lookup, map_lookup, paths.size());
    std::printf("lookup, %s (%zu paths)\n", name, paths.size());
    std::printf("  lookup map       : %9.2f ns/lookup\n", t_lookup);
    std::printf("  unordered_map    : %9.2f ns/lookup\n", t_map);
    std::printf("  ratio            : %9.3f x  (target <= 1.00)\n", t_lookup / t_map);
}

// A table of 75 paths with the shapes of a bundled interface: one page, hashed script and
// font names. Its rows carry no streams; only the lookup is measured on it.
struct SyntheticTable {
    std::vector<std::string> paths;
    std::vector<fw::Displacement> displacements;
    std::vector<fw::EmbeddedFile> files;
    fw::EmbeddedAssets assets;

    SyntheticTable() {
        static constexpr const char* stems[] = {"Screen", "Panel", "icon-arrow", "dist-js", "font-400-normal-latin-ext"};
        paths.push_back("/index.html");
        for (int i = 1; i < 75; ++i) {
            char tag[9];
            std::snprintf(tag, sizeof tag, "%08X", static_cast<unsigned>(i * 2654435761u));
            paths.push_back("/assets/" + std::string(stems[i % 5]) + std::to_string(i) + "-" + tag +
                            (i % 5 == 4 ? ".woff2" : ".js"));
        }
        std::vector<std::string_view> keys(paths.begin(), paths.end());
        auto built = fw::build_lookup_index(keys);
        if (!built) {
            std::fprintf(stderr, "%s\n", built.error().message.c_str());
            std::exit(1);
        }
        displacements = built->displacements;
        for (const std::size_t i : built->order) files.push_back({paths[i], {}, 0});
        assets.files = files;
        assets.file_index = fw::make_lookup_index(built->key, displacements,
                                                  static_cast<std::uint32_t>(files.size()));
    }
};

}  // namespace

int main() {
    const fw::EmbeddedAssets& assets = zorva::config::embedded_ui();
    std::size_t stored = 0, size = 0;
    std::vector<std::string> paths;
    for (const auto& f : assets.files) {
        stored += f.stored.size();
        size += f.size;
        paths.emplace_back(f.path);
    }
    const std::size_t n = paths.size();
    std::printf("program table: %zu files, %zu stored bytes, %zu decompressed\n", n, stored, size);

    // Serving: lookup and a fresh decompressed buffer per file, against decoding alone.
    auto serve = [&] {
        std::size_t total = 0;
        for (const auto& p : paths) total += assets.get(p)->size();
        g_sink = total;
    };
    auto decode = [&] {
        std::size_t total = 0;
        for (const auto& f : assets.files) {
            std::vector<std::uint8_t> out(f.size);
            std::size_t got = out.size();
            BrotliDecoderDecompress(f.stored.size(), f.stored.data(), &got, out.data());
            total += got;
        }
        g_sink = total;
    };
    const auto [t_serve, t_decode] = measure_pair(serve, decode, n);
    const double table_mb = static_cast<double>(size) / 1e6;
    const auto mb_per_s = [&](double ns_per_file) {
        return table_mb / (ns_per_file * static_cast<double>(n) * 1e-9);
    };
    std::printf("serve every file\n");
    std::printf("  lookup + decode  : %9.1f ns/file  %7.1f MB/s\n", t_serve, mb_per_s(t_serve));
    std::printf("  Brotli alone     : %9.1f ns/file  %7.1f MB/s\n", t_decode, mb_per_s(t_decode));
    std::printf("  ratio            : %9.3f x  (target <= 1.10)\n", t_serve / t_decode);

    bench_lookup("program table", assets);
    static SyntheticTable synthetic;
    bench_lookup("75-path table", synthetic.assets);
    return 0;
}
