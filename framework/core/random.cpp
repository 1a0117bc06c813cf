/*
 * Fills buffers from getrandom and builds 64-bit numbers on top of that.
 */
#include "random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace fw {

void random_bytes(void* buf, std::size_t n) {
    auto* out = static_cast<unsigned char*>(buf);
    while (n > 0) {
        ssize_t got = getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::fputs("getrandom failed\n", stderr);
            std::abort();
        }
        // getrandom may return fewer bytes than asked for, so pointer and count advance together
        // until nothing is left to fill.
        out += got;
        n -= static_cast<std::size_t>(got);
    }
}

std::uint64_t random_u64() {
    std::uint64_t v = 0;
    random_bytes(&v, sizeof v);
    return v;
}

}  // namespace fw
