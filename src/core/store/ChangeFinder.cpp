/*
 * Compares, for each site and resource type, the newest complete scan with an older one and
 * collects the differences as sections. findChanges first gathers every pair's complete scans,
 * newest first, and checks that a requested date falls within the recorded range. It then picks
 * the older scan for each pair, either by date or by a count of scans back. It loads both scans'
 * contents and compares computers or shares. A pair with a single complete scan is named in
 * uncompared instead of getting a section.
 */
#include "ChangeFinder.h"

#include <algorithm>

namespace norvane {

namespace {
// The scan to compare the latest (scans[0]) with; scans are newest first.
std::optional<StoredScan> olderScan(const std::vector<StoredScan>& scans,
                                    const ChangeQuery& query) {
    // With fewer than two complete scans there is nothing to compare with, and the caller lists
    // the pair as uncompared.
    if (scans.size() < 2)
        return std::nullopt;
    if (query.since) {
        // The search starts at scans[1] and, since scans are newest first, finds the newest scan
        // started strictly before the date.
        const auto before = std::find_if(scans.begin() + 1, scans.end(), [&](const StoredScan& s) {
            return s.header.started < *query.since;
        });
        // Nothing recorded before the date: the state at the first scan.
        return before != scans.end() ? *before : scans.back();
    }
    // A scansBack below 1 counts as 1, and the result is capped at the oldest index; with 5 scans
    // and scansBack 9 the index is 4.
    const auto back = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(query.scansBack, 1)), 1, scans.size() - 1);
    return scans[back];
}

// A state asked for before the first complete scan or after the last one
// is no state that was recorded.
template <typename Pairs> void checkSinceInRange(const QDateTime& since, const Pairs& pairs) {
    if (pairs.empty())
        return;
    // The range is seeded from the first pair and then widened over all pairs: the earliest oldest
    // scan and the latest newest scan.
    QDateTime oldest = pairs.front().scans.back().header.started;
    QDateTime newest = pairs.front().scans.front().header.started;
    for (const auto& pair : pairs) {
        oldest = std::min(oldest, pair.scans.back().header.started);
        newest = std::max(newest, pair.scans.front().header.started);
    }
    const auto shown = [](const QDateTime& time) {
        return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    };
    const QString recorded = QStringLiteral("the complete scans recorded run from %1 to %2")
                                 .arg(shown(oldest), shown(newest));
    if (since < oldest)
        throw ChangeQueryError(QStringLiteral("No complete scan was recorded before %1: %2")
                                   .arg(shown(since), recorded));
    if (since > newest)
        throw ChangeQueryError(QStringLiteral("No complete scan was recorded after %1: %2")
                                   .arg(shown(since), recorded));
}
} // namespace

bool ChangeFindings::anyChange() const {
    return std::any_of(sections.begin(), sections.end(),
                       [](const ChangeSection& section) { return section.counts().any(); });
}

ChangeFindings findChanges(const ScanStore& store, const ChangeQuery& query) {
    struct Pair {
        QString site;
        TResourceType type;
        std::vector<StoredScan> scans; // complete ones, newest first
    };
    std::vector<Pair> pairs;
    // A given site narrows the search to that site alone; otherwise every site the store lists is
    // used.
    const QStringList sites = query.site ? QStringList{*query.site} : store.sites();
    for (const QString& site : sites) {
        for (TResourceType type : {rtComputer, rtSharedFolder, rtSharedPrinter}) {
            if (query.resourceType && *query.resourceType != type)
                continue;
            std::vector<StoredScan> scans =
                store.scans(ScanFilter{.site = site, .resourceType = type, .completeOnly = true});
            // A site and type with no complete scan is dropped entirely rather than listed as
            // uncompared.
            if (!scans.empty())
                pairs.push_back(Pair{site, type, std::move(scans)});
        }
    }
    // The date is checked against all pairs together, before any scan is loaded, so an
    // out-of-range date throws without partial findings.
    if (query.since)
        checkSinceInRange(*query.since, pairs);

    ChangeFindings findings;
    for (const auto& [site, type, scans] : pairs) {
        const std::optional<StoredScan> older = olderScan(scans, query);
        if (!older) {
            findings.uncompared << site + QStringLiteral(": ") + resourceWord(type);
            continue;
        }
        const ScanContents before = store.load(older->id);
        const ScanContents after = store.load(scans.front().id);
        ChangeSection section{.site = site,
                              .resourceType = type,
                              .older = *older,
                              .newer = scans.front(),
                              .computers = {},
                              .shares = {},
                              .notLookedFor = {}};
        // A computer scan fills computers and notLookedFor, a share scan fills only shares; the
        // other lists stay empty.
        if (type == rtComputer)
            section.computers =
                compareComputers(before.computers, after.computers, true, &section.notLookedFor);
        else
            section.shares = compareShares(before.shares, after.shares, true);
        findings.sections.push_back(std::move(section));
    }
    return findings;
}

} // namespace norvane
