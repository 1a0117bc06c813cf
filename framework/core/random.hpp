// Random bytes from the operating system's source.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fw {

// Fills buf with n bytes from getrandom(2), retrying on EINTR. Aborts the process when the
// kernel's source is unavailable, since no key or nonce may be made without it.
void random_bytes(void* buf, std::size_t n);

// A uniformly random 64-bit number.
std::uint64_t random_u64();

}  // namespace fw
