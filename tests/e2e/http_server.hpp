// A one-page HTTP server on 127.0.0.1 for pages of another origin.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace e2e {

class PageServer {
public:
    // Serves `html` for every GET on 127.0.0.1:port until destroyed.
    PageServer(int port, std::string html);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;
    bool listening() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::string m_html;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace e2e
