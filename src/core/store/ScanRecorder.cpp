/*
 * Turns a walk's rows into storable scan contents and writes them. scanContentsOf picks the
 * records of the scan's type and fills in missing vendors. recordFinishedScan opens the store,
 * records the scan and then drops old scans, each in its own transaction.
 */
#include "ScanRecorder.h"

#include "ScanComparison.h"

namespace norvane {

QString siteOf(const StoreSettings& settings) {
    return settings.site.isEmpty() ? defaultSiteName() : settings.site;
}

RecordedScan recordFinishedScan(const StoreSettings& settings, ScanContents scan,
                                const StorePasswordSource& password, const QDateTime& now) {
    // The location is checked before anything is opened or created.
    settings.checkLocation();
    if (scan.header.site.isEmpty())
        scan.header.site = siteOf(settings);
    const std::unique_ptr<ScanStore> store = ScanStore::open(settings.location, password);
    const qint64 id = store->record(scan);
    // Pruning runs after the record is committed, with a cutoff of now minus retentionDays.
    // dropped is the number of scans removed.
    return RecordedScan{.id = id,
                        .dropped = store->dropScansBefore(now.addDays(-settings.retentionDays))};
}

ScanContents scanContentsOf(const ScanHeader& header, const ResultRows& rows,
                            const MacVendors* vendors) {
    ScanContents contents;
    contents.header = header;
    if (header.resourceType == rtComputer)
        contents.computers.reserve(rows.size());
    else
        contents.shares.reserve(rows.size());
    for (const ResultRow& row : rows) {
        if (header.resourceType == rtComputer && row.computer) {
            contents.computers.push_back(*row.computer);
            ComputerRecord& computer = contents.computers.back();
            // A record's own vendor wins. The lookup runs only when the vendor is empty and a MAC
            // is known, and a miss leaves it empty.
            if (vendors && computer.vendor.isEmpty() && computer.mac)
                computer.vendor =
                    vendors->vendorOf(macAddressText(*computer.mac)).value_or(QString());
        } else if (header.resourceType != rtComputer && row.share)
            contents.shares.push_back(*row.share);
    }
    return contents;
}

} // namespace norvane
