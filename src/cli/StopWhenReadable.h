#pragma once

// Requests a stop as soon as a descriptor becomes readable (the one the
// interrupt signals write to), so that a walk waiting for the network wakes
// at once, as the window's Stop wakes it, instead of at its next stop
// check. A thread of its own waits for the descriptor while the object
// lives.

#include "scan/StopRequest.h"

#include <thread>

namespace norvane {

class StopWhenReadable {
public:
    // Nothing is watched when `fd` is negative.
    StopWhenReadable(int fd, StopRequest& stop);
    StopWhenReadable(const StopWhenReadable&) = delete;
    StopWhenReadable& operator=(const StopWhenReadable&) = delete;
    ~StopWhenReadable();

private:
    int m_quit = -1; // readable: the thread ends
    std::thread m_thread;
};

} // namespace norvane
