/*
 * Runs each provider-level list on a worker thread while the caller waits on m_changed for either
 * the result or a stop. A stop wakes the caller with ECANCELED and leaves the worker running, so
 * the next read and the destructor join it first. m_result and m_stopped are shared under m_mutex.
 */
#include "StoppableBrowse.h"

#include <cerrno>

namespace norvane {

StoppableBrowse::~StoppableBrowse() {
    if (m_thread.joinable())
        m_thread.join();
}

SmbListing StoppableBrowse::read(SmbDirectory& directory, const std::string& url) {
    // A read a stop left behind holds the library until it ends anyway.
    if (m_thread.joinable())
        m_thread.join();
    {
        const std::lock_guard lock(m_mutex);
        m_result.reset();
        if (m_stopped)
            return SmbListing{ECANCELED, {}};
    }
    // The lambda holds this and directory by reference, so both must outlive the thread. url is
    // captured by value.
    m_thread = std::thread([this, &directory, url] {
        SmbListing listing = directory.list(url, BrowseLevel::Provider);
        {
            const std::lock_guard lock(m_mutex);
            m_result = std::move(listing);
        }
        m_changed.notify_all();
    });
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_result.has_value() || m_stopped; });
    if (!m_result)
        return SmbListing{ECANCELED, {}};
    SmbListing listing = std::move(*m_result);
    m_result.reset();
    return listing;
}

void StoppableBrowse::stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
}

void StoppableBrowse::reset() {
    const std::lock_guard lock(m_mutex);
    m_stopped = false;
}

} // namespace norvane
