/*
 * Starts each scan recording as a std::async task and keeps its future. Finished futures are
 * dropped on the next record(), and those still running are waited for by wait() or by the
 * destructor.
 */
#include "ScanArchiver.h"

#include "store/StoreError.h"

#include <QtGlobal>

#include <chrono>

namespace norvane {

// Blocks until every recording under way has ended, so none is cut off when the archiver goes.
ScanArchiver::~ScanArchiver() {
    wait();
}

void ScanArchiver::record(StoreSettings settings, ScanHeader header,
                          std::shared_ptr<const ResultRows> rows, Failed failed) {
    // Dropping the recordings already done keeps the list to those still running, so it does not
    // grow with each scan.
    std::erase_if(m_recordings, [](const std::future<void>& recording) {
        return recording.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    m_recordings.push_back(std::async(
        std::launch::async, [settings = std::move(settings), header = std::move(header),
                             rows = std::move(rows), failed = std::move(failed)]() mutable {
            // The rows are let go on this thread, not with the future on
            // the UI thread.
            const std::shared_ptr<const ResultRows> recorded = std::move(rows);
            try {
                recordFinishedScan(settings,
                                   scanContentsOf(header, *recorded, &MacVendors::system()));
            } catch (const StoreError& error) {
                qWarning("norvane: the scan was not recorded: %s", qPrintable(error.message()));
                if (failed)
                    failed(error.message());
            }
        }));
}

void ScanArchiver::wait() {
    for (std::future<void>& recording : m_recordings)
        recording.wait();
    // Every future has finished by now, so clearing the list waits for nothing more.
    m_recordings.clear();
}

} // namespace norvane
