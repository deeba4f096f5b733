/*
 * Binds a TCP socket to loopback on a port the system picks and reads that port back. A background
 * thread then accepts clients and drains their input without ever replying, until the destructor
 * stops it. If bind, listen or getsockname fails, the thread never starts and port() stays 0.
 */
#pragma once

#include <QtGlobal>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Accepts connections on 127.0.0.1 and reads whatever comes, but never answers: a LIMS behind a
// link that swallows every byte. POSIX only.
class SwallowingListener {
public:
    SwallowingListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // On any failure the constructor returns early, leaving m_port at 0 and no thread to join.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The thread is joined before the listening socket is closed, because serve still polls it.
    ~SwallowingListener() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    SwallowingListener(const SwallowingListener&) = delete;
    SwallowingListener& operator=(const SwallowingListener&) = delete;

    // 0 when it could not listen.
    quint16 port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    void serve() {
        std::vector<int> clients;
        while (!m_stop) {
            pollfd wanted{m_fd, POLLIN, 0};
            // A 20 ms timeout lets the loop see m_stop within about that time even with no new
            // client.
            if (::poll(&wanted, 1, 20) > 0) {
                const int client = ::accept(m_fd, nullptr, nullptr);
                if (client >= 0) {
                    clients.push_back(client);
                    ++m_accepted;
                }
            }
            char buffer[4096];
            // MSG_DONTWAIT keeps draining from blocking; each pass reads a client until it has
            // nothing pending or has closed.
            for (int client : clients)
                while (::recv(client, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
                }
        }
        for (int client : clients)
            ::close(client);
    }

    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    // Atomic because serve increments it on its thread while accepted() reads it on the caller's.
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};
