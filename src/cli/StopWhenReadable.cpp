/*
 * Requests a stop when a descriptor turns readable: a thread polls that descriptor beside a
 * private eventfd, which the destructor writes to wake the thread before joining it and closing
 * the eventfd.
 */
#include "StopWhenReadable.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace norvane {

StopWhenReadable::StopWhenReadable(int fd, StopRequest& stop) {
    if (fd < 0)
        return;
    m_quit = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_quit < 0)
        return;
    m_thread = std::thread([fd, quit = m_quit, &stop] {
        std::array<pollfd, 2> watched{pollfd{fd, POLLIN, 0}, pollfd{quit, POLLIN, 0}};
        int ready = 0;
        do
            ready = poll(watched.data(), watched.size(), -1);
        while (ready < 0 && errno == EINTR);
        // If only the eventfd woke the poll, or poll failed with anything but EINTR, the thread
        // ends without requesting a stop.
        if (ready > 0 && watched[0].revents != 0)
            stop.request();
    });
}

StopWhenReadable::~StopWhenReadable() {
    if (m_quit < 0)
        return;
    const std::uint64_t one = 1;
    (void)write(m_quit, &one, sizeof one);
    m_thread.join();
    close(m_quit);
}

} // namespace norvane
