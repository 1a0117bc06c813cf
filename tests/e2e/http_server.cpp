/*
 * Answers connections on a loopback port with one fixed HTML page, whatever the request asks for.
 * The constructor listens before it starts the accept thread, so clients can connect once it
 * returns. The destructor raises the stop flag and joins the thread before it closes the socket
 * that thread uses.
 */
#include "http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace e2e {

PageServer::PageServer(int port, std::string html) : m_html(std::move(html)) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_fd, 8) != 0) {
        // With no descriptor and no thread, listening() is false and the destructor has nothing to
        // undo.
        close(m_fd);
        m_fd = -1;
        return;
    }
    m_thread = std::thread([this] {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // The 100 ms limit lets the loop notice the stop flag when no client comes.
            if (poll(&p, 1, 100) <= 0) continue;
            int c = accept(m_fd, nullptr, nullptr);
            if (c < 0) continue;
            char buf[4096];
            (void)read(c, buf, sizeof buf);
            std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                   std::to_string(m_html.size()) + "\r\nConnection: close\r\n\r\n" + m_html;
            (void)write(c, response.data(), response.size());
            close(c);
        }
    });
}

PageServer::~PageServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) close(m_fd);
}

}  // namespace e2e
