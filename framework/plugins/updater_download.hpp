// The updater's HTTPS transfers on libcurl: the feed and the packages, on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "../core/result.hpp"

namespace fw::plugins {

struct HttpsGet {
    std::string url;
    // Redirects are followed only to https URLs, and only when this is on.
    bool follow_redirects = false;
    std::size_t max_bytes = 0;
    // Called once before the first chunk (or at the end of an empty body) with the length the
    // server announced, and for every chunk of the body.
    std::function<void(std::optional<std::uint64_t> length)> on_start;
    std::function<void(std::size_t length)> on_chunk;
};

// Fetches the URL over https only and gives the body of a 200 answer; any other answer, a
// body above max_bytes or a transfer error is an error naming the URL.
Result<std::string> https_get(const HttpsGet& request);

// libcurl's process-wide set-up; call once on the loop thread before any transfer.
void init_https();

}  // namespace fw::plugins
