#pragma once

// The browse list's read of the provider level on a thread of its own, so
// that a stop need not wait for it: the SMB library cannot cut a read
// short, and with no browse master answering it runs to its time-outs. A
// read a stop left behind ends in the background; the next read, and the
// object's end, wait for it. One read at a time.

#include "SmbBrowser.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace norvane {

class StoppableBrowse {
public:
    StoppableBrowse() = default;
    StoppableBrowse(const StoppableBrowse&) = delete;
    StoppableBrowse& operator=(const StoppableBrowse&) = delete;
    ~StoppableBrowse();

    // The provider level of `directory` at `url`; ECANCELED, without
    // waiting for the read to end, once stop() was called since reset().
    // `directory` must outlive the object.
    SmbListing read(SmbDirectory& directory, const std::string& url);
    // From any thread: the read under way, or the next, returns at once.
    void stop();
    // A new scan: the reads that follow wait for their answers again.
    void reset();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
    std::optional<SmbListing> m_result;
    std::thread m_thread;
};

} // namespace norvane
