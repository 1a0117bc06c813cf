// The access check alone (key, origin, label, grant match) against a floor of two std::map
// lookups of the same keys. Prints the ratio (target: at most 3x) and the time per request
// (target: under 1 us). Measures only; asserts nothing.
#include "config/acl.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct Request {
    std::string key;
    std::string window;
};

template <typename F>
double best_ns_per_request(const std::vector<Request>& requests, int rounds, F&& run) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        run();
        auto end = std::chrono::steady_clock::now();
        double ns = std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(requests.size());
        best = std::min(best, ns);
    }
    return best;
}

}  // namespace

int main() {
    const fw::AccessControl acl = zorva::config::access_control();

    // Every granted key from both windows, plus keys that are refused, in a fixed shuffled order.
    std::vector<Request> base;
    for (const auto& [key, grants] : acl.allowed_commands) {
        base.push_back({key, "main"});
        base.push_back({key, "toast"});
    }
    for (const char* key : {"plugin:window|set_title", "plugin:window-state|filename", "Device_name", "secret_get "})
        base.push_back({key, "main"});
    std::vector<Request> requests;
    for (int i = 0; i < 40; ++i) requests.insert(requests.end(), base.begin(), base.end());
    std::shuffle(requests.begin(), requests.end(), std::mt19937(42));

    std::map<std::string, int, std::less<>> first, second;
    for (const Request& r : base) {
        first.emplace(r.key, 1);
        second.emplace(r.key, 2);
    }

    const fw::Origin origin = fw::Origin::local();
    volatile std::size_t sink = 0;
    const int rounds = 30;

    double floor_ns = best_ns_per_request(requests, rounds, [&] {
        std::size_t n = 0;
        for (const Request& r : requests) {
            auto a = first.find(r.key);
            auto b = second.find(r.key);
            n += (a != first.end()) + (b != second.end());
        }
        sink = sink + n;
    });
    double check_ns = best_ns_per_request(requests, rounds, [&] {
        std::size_t n = 0;
        for (const Request& r : requests) {
            auto grants = fw::check_access(acl, r.key, r.window, r.window, origin);
            n += grants ? grants->size() : 0;
        }
        sink = sink + n;
    });

    std::printf("acl check: %zu requests per round, best of %d rounds\n", requests.size(), rounds);
    std::printf("  floor (two std::map lookups): %8.1f ns/request\n", floor_ns);
    std::printf("  access check:                 %8.1f ns/request (target < 1000)\n", check_ns);
    std::printf("  ratio check/floor:            %8.2fx (target <= 3x)\n", check_ns / floor_ns);
    return 0;
}
